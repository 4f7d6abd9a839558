#pragma once
// Small OpenAPI documents, and an app serving one, for scenarios and tests.

#include <string>

#include "scenario.h"

namespace emulator::samples {

/// OpenAPI 3 in JSON: three operations over two paths, all with operationId.
extern const char* const kPetstoreJson;
/// The same API in YAML.
extern const char* const kPetstoreYaml;
/// Swagger 2.0 in JSON, one operation without operationId.
extern const char* const kSwagger2Json;
/// Well formed, but neither "info" nor "paths": the validator says FAIL.
extern const char* const kMissingInfoAndPaths;
/// Not JSON and not YAML (a tab-indented mapping): the service answers 400.
extern const char* const kUnparseable;

/// A started app whose OPENAPI_SPEC is `openapiSpec` and whose route serves
/// the petstore document (JSON) there.
App PetstoreApp(const std::string& name, const std::string& openapiSpec = "/swagger.json");

}  // namespace emulator::samples
