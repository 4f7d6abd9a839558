/*
 * Holds fixed OpenAPI texts, sound and broken, and wraps the JSON petstore in an App. The two
 * petstore texts describe the same API, so a change to one belongs in the other as well.
 */
#include "samples.h"

namespace emulator::samples {

const char* const kPetstoreJson = R"({
  "openapi": "3.0.3",
  "info": {"title": "Petstore", "version": "1.0.0"},
  "paths": {
    "/pets": {
      "get": {"operationId": "listPets", "summary": "List all pets",
              "responses": {"200": {"description": "A list of pets"}}},
      "post": {"operationId": "createPet", "summary": "Create a pet",
               "responses": {"201": {"description": "Created"}}}
    },
    "/pets/{petId}": {
      "get": {"operationId": "showPetById", "summary": "Info for a pet",
              "parameters": [{"name": "petId", "in": "path", "required": true,
                              "schema": {"type": "string"}}],
              "responses": {"200": {"description": "The pet"}}}
    }
  }
}
)";

// The quotes around the status codes keep them strings; a bare 200 is a number in YAML.
const char* const kPetstoreYaml = R"(openapi: 3.0.3
info:
  title: Petstore
  version: 1.0.0
paths:
  /pets:
    get:
      operationId: listPets
      summary: List all pets
      responses:
        '200':
          description: A list of pets
    post:
      operationId: createPet
      summary: Create a pet
      responses:
        '201':
          description: Created
  /pets/{petId}:
    get:
      operationId: showPetById
      summary: Info for a pet
      parameters:
        - name: petId
          in: path
          required: true
          schema:
            type: string
      responses:
        '200':
          description: The pet
)";

// "2.1" is the version of the described API; the format version is the "swagger" member.
const char* const kSwagger2Json = R"({
  "swagger": "2.0",
  "info": {"title": "Weather", "version": "2.1"},
  "paths": {
    "/forecast/{city}": {
      "get": {"responses": {"200": {"description": "The forecast"}}}
    }
  }
}
)";

// The "openapi" version is valid here, so the failure comes from the absent members alone.
const char* const kMissingInfoAndPaths = R"({"openapi": "3.0.0", "servers": []}
)";

// The tab must stay: YAML forbids tabs as indentation.
const char* const kUnparseable = "openapi: 3.0.0\ninfo:\n\ttitle: broken\n";

App PetstoreApp(const std::string& name, const std::string& openapiSpec) {
  App app;
  app.name = name;
  app.openapiSpec = openapiSpec;
  // The content is JSON whatever path openapiSpec names, even one ending in ".yaml".
  app.document.content = kPetstoreJson;
  return app;
}

}  // namespace emulator::samples
