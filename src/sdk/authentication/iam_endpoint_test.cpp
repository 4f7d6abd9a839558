#include <gtest/gtest.h>

#include "sdk/authentication/authentication.h"

namespace sdk::authentication {
namespace {

TEST(IAMTokenEndpointTest, Table) {
  struct Case {
    const char* endpoint;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {"https://api.ng.nimbra.cloud", "https://iam.ng.nimbra.cloud"},
      {"https://api.stage1.eu-gb.nimbra.cloud", "https://iam.stage1.eu-gb.nimbra.cloud"},
      // Tokens never travel in the clear: http and a missing scheme become https.
      {"http://api.ng.nimbra.cloud", "https://iam.ng.nimbra.cloud"},
      {"api.ng.nimbra.cloud", "https://iam.ng.nimbra.cloud"},
      // Port and path after the domain are kept.
      {"https://api.ng.nimbra.cloud:8443/v2/info", "https://iam.ng.nimbra.cloud:8443/v2/info"},
      {"http://127.0.0.1:9000", "https://iam.0.0.1:9000"},
      // No dot: the host stays, only the scheme is forced.
      {"http://localhost:8080", "https://localhost:8080"},
      {"https://localhost", "https://localhost"},
      {"localhost", "https://localhost"},
      // What a URL parser refuses gives the empty text.
      {"https://api.ng.nimbra.cloud:80x", ""},
      {"https://api.ng nimbra.cloud", ""},
      {"https://", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IAMTokenEndpoint(c.endpoint), c.want) << "endpoint: " << c.endpoint;
  }
}

}  // namespace
}  // namespace sdk::authentication
