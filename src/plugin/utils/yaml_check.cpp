#include "plugin/utils/yaml_check.h"

#include <exception>
#include <istream>
#include <streambuf>
#include <string>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>

namespace plugin::utils {

namespace {

// Reads the caller's text where it lies: a document can be large, and a copy
// (let alone the node tree YAML::Load builds, tens of times the text)
// would cost far more than the check itself.
class ViewBuffer : public std::streambuf {
 public:
  explicit ViewBuffer(std::string_view text) {
    // The get area is only read; putting back a byte it already holds moves
    // the pointer and writes nothing.
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

// The parser reports every node; the check only needs the parse to finish.
class DiscardEvents : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

}  // namespace

bool YamlIsWellFormed(std::string_view text) {
  ViewBuffer buffer(text);
  std::istream input(&buffer);
  try {
    // The same parser and the same single document as YAML::Load, without
    // the tree: the parser itself rejects syntax errors, undefined aliases
    // and nesting too deep.
    YAML::Parser parser(input);
    DiscardEvents events;
    parser.HandleNextDocument(events);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace plugin::utils
