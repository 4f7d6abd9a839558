// YAML texts, checked for well-formedness as a document fetched from the
// user's machine is. The streaming check never throws, reads only the bytes
// it is given, and agrees on every text with libfyaml loading the whole tree
// of the first document.

#include <cstring>
#include <exception>
#include <memory>

#include "../yaml_reference.h"
#include "fuzz.h"
#include "plugin/utils/yaml_check.h"

namespace fuzz {

int FuzzYaml(const uint8_t* data, size_t size) {
  // An allocation of exactly the input's size, so that the address sanitizer
  // sees a read past its end.
  auto exact = std::make_unique<char[]>(size);
  if (size > 0) std::memcpy(exact.get(), data, size);
  const std::string_view text(exact.get(), size);

  bool streaming = false;
  try {
    streaming = plugin::utils::YamlIsWellFormed(text);
  } catch (const std::exception& e) {
    throw Violation(std::string("the check threw: ") + e.what());
  }
  if (const auto tree = yaml_reference::TreeLoadAccepts(text)) {
    Check(streaming == *tree, streaming ? "the check accepts a text that the tree load rejects"
                                        : "the check rejects a text that the tree load accepts");
  }
  return 0;
}

std::vector<std::string> YamlSeeds() {
  using namespace std::string_literals;
  return {
      "",
      "openapi: 3.0.3\n"
      "info:\n"
      "  title: Pets\n"
      "  version: \"1.0\"\n"
      "paths:\n"
      "  /pets/{id}:\n"
      "    get:\n"
      "      operationId: getPet\n"
      "      parameters:\n"
      "        - {name: id, in: path, required: true, schema: {type: string}}\n"
      "      responses:\n"
      "        '200':\n"
      "          description: |\n"
      "            The pet.\n"
      "          content:\n"
      "            application/json:\n"
      "              schema: &pet\n"
      "                type: object\n"
      "        default: {description: error, schema: *pet}\n",
      "%YAML 1.2\n%TAG !e! tag:example.com,2000:\n--- !e!root\n? !!str key\n: [a, 'b', \"c\\t\"]\n"
      "...\n--- second\n",
      "- &anchor {a: 1}\n- *anchor\n- *undefined\n",
      "a: >-\n  folded\n  text\nb: |+2\n   kept\n\n# comment\n",
      "\xEF\xBB\xBF"
      "key: value\n\t- tab\n",
      "\xFF\xFE"
      "a\0:\0 \0"
      "1\0"s,
      "[[[[{a: [[{b: c}]]}]]]]",
      "a:\n  b:\n    c:\n   d: wrong indent\n",
      "{ ? foo :\n  bar }\n- [?x]\n",
      "\0\0\xFE\xFF\0\0\0a\0\0\0:\0\0\0 \0\0\0\x31"s,
  };
}

}  // namespace fuzz
