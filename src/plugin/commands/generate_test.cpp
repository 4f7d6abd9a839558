/*
 * Checks convertLocationToName against a table of locations, pinning which separator and which
 * extension win and what is left when no extension is found.
 */
#include "plugin/commands/generate.h"

#include <gtest/gtest.h>

namespace plugin::commands {
namespace {

TEST(ConvertLocationToName, Examples) {
  struct Case {
    const char* location;
    const char* name;
  };
  // In "C:/work\api.json" the slash at index 2 sets the start to 3 and ".json" is found at 11, so
  // the eight characters "work\api" remain.
  const Case cases[] = {
      {"./specs/petstore.yaml", "petstore"},
      {"C:\\work\\api.json", "api"},
      {"server/api/swagger.json?x=1", "swagger"},
      {"localhost:8080/docs", "localOpenAPISpec"},
      {"server:8080/api/docs?x=1&y=2", "server8080apidocsx=1y=2"},
      {"my.app", "myapp"},
      {"spec.json.yaml", "spec.json"},
      {"a.yaml.bak.yaml", "a.yaml.bak"},
      {"C:/work\\api.json", "work\\api"},
      {"petstore.yml", "petstore"},
      {"https://127.0.0.1:3000/openapi.yml", "openapi"},
      // ".yaml" wins over a later ".json".
      {"x.yaml.json", "x"},
      // Searches are case-sensitive.
      {"API.YAML", "APIYAML"},
      // An extension that only a directory carries is passed over.
      {"specs.yaml/petstore.json", "petstore"},
      {"specs.yaml/petstore", "specsyamlpetstore"},
      {"http://[::1]:3000/specs.json/docs", "localOpenAPISpec"},
      {"", ""},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
  for (const Case& c : cases) {
    EXPECT_EQ(convertLocationToName(c.location), c.name) << c.location;
  }
}

}  // namespace
}  // namespace plugin::commands
