/*
 * Checks the built-in addresses and their replacement from the environment. Both tests walk one
 * table that pairs each variable with the function reading it, and ScopedEnv puts the variable
 * into the wanted state before that function is called. The cloud domain is not a URL, so it is
 * checked apart from the table at the end of each test.
 */
#include "plugin/consts/deployment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "sdk/platform/environment.h"

namespace plugin::consts {
namespace {

// Sets or clears a variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // A null value clears the variable, while "" sets it to an empty text; the tests need both
  // states.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change below, because the text getenv points to may not outlive it.
    if (const char* old = std::getenv(name)) old_ = old;
    sdk::platform::SetProcessVariable(
        name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  ~ScopedEnv() { sdk::platform::SetProcessVariable(name_, old_); }

 private:
  // Not a copy: the name must outlive this object, as the destructor uses it. The string literals
  // passed here do.
  const char* name_;
  std::optional<std::string> old_;
};

struct Setting {
  const char* variable;
  // A function rather than a stored text, so that the address is read after ScopedEnv has changed
  // the environment.
  std::string (*read)();
  bool regional;
  bool staging;
};

const Setting kSettings[] = {
    {"VANTLE_SERVICE_PRODUCTION_URL", ServiceProductionBaseURL, true, false},
    {"VANTLE_SERVICE_STAGING_URL", ServiceStagingBaseURL, true, true},
    {"VANTLE_SERVICE_DEV_STAGING_URL", ServiceDevStagingBaseURL, false, true},
    {"VANTLE_CF_GATEWAY_PRODUCTION_URL", CFGatewayProductionBaseURL, true, false},
    {"VANTLE_CF_GATEWAY_STAGING_URL", CFGatewayStagingBaseURL, true, true},
};

// Callers put the region in place of the first "ng", so that "ng" must be the
// whole region label of the host name, and nothing before it may contain "ng".
TEST(Deployment, BuiltInTemplatesCarryTheRegionLabelFirst) {
  for (const Setting& s : kSettings) {
    ScopedEnv clear(s.variable, nullptr);
    const std::string url = s.read();
    SCOPED_TRACE(url);
    ASSERT_EQ(url.rfind("https://", 0), 0u);
    EXPECT_NE(url.back(), '/');
    EXPECT_EQ(url.find('/', 8), std::string::npos) << "no path";
    // The domain must end the URL: from the last ".nimbra.cloud" to the end there are 13
    // characters, 12 for the domain and one for the dot.
    EXPECT_EQ(url.size() - url.rfind("." + CloudDomain()), CloudDomain().size() + 1);
    EXPECT_EQ(url.find("stage1") != std::string::npos, s.staging);

    const size_t ng = url.find("ng");
    ASSERT_NE(ng, std::string::npos);
    EXPECT_EQ(url.substr(ng - 1, 4), ".ng.");
    if (s.regional) {
      std::string regional = url;
      regional.replace(ng, 2, "au-syd");
      EXPECT_NE(regional.find(".au-syd." + CloudDomain()), std::string::npos) << regional;
    }
  }
  EXPECT_EQ(CloudDomain(), "nimbra.cloud");
}

TEST(Deployment, NonEmptyVariableWins) {
  for (const Setting& s : kSettings) {
    std::string builtIn;
    {
      ScopedEnv clear(s.variable, nullptr);
      builtIn = s.read();
    }
    {
      ScopedEnv set(s.variable, "http://127.0.0.1:8123");
      EXPECT_EQ(s.read(), "http://127.0.0.1:8123") << s.variable;
    }
    // The block above has ended and restored the variable, so this state does not nest inside the
    // earlier one.
    ScopedEnv empty(s.variable, "");
    EXPECT_EQ(s.read(), builtIn) << s.variable;
  }
  ScopedEnv domain("VANTLE_CLOUD_DOMAIN", "test.internal");
  EXPECT_EQ(CloudDomain(), "test.internal");
}

}  // namespace
}  // namespace plugin::consts
