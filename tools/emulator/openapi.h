#pragma once
// Reading and judging OpenAPI (Swagger) documents, for the validator and the
// generator of the emulated service.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace emulator {

struct ParsedDocument {
  std::optional<nlohmann::ordered_json> root;  // absent when the text does not parse
  std::string error;                           // why it did not parse
};

/// JSON when the text starts like JSON, YAML otherwise (members keep their order).
ParsedDocument ParseDocument(const std::string& text);

struct Finding {
  std::string path;  // JSON pointer into the document, e.g. "/paths/~1pets/get/responses"
  std::string keyword;
};

struct Verdict {
  std::vector<Finding> errors;
  std::vector<std::string> warnings;
  bool Passed() const { return errors.empty(); }
};

/// Checks the version ("openapi" 3.x.y or "swagger" "2.0"), "info" with title and
/// version, and "paths" with operations that declare their responses.
Verdict CheckDocument(const nlohmann::ordered_json& root);

struct Operation {
  std::string method;  // lower case, as in the document
  std::string path;
  std::string name;  // an identifier, unique within the document
  std::string summary;
};

/// The operations in document order, named by operationId or by method and path.
std::vector<Operation> OperationsOf(const nlohmann::ordered_json& root);

}  // namespace emulator
