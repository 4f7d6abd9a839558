// The oldest libcurl the program accepts (RHEL 8's 7.61), played by today's
// through a shim that lacks what came later: curl_multi_poll and
// curl_multi_wakeup, and every option newer than the version it reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../drills/drill_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class OldLibcurlTest : public drills::DrillTest {
 protected:
  // The base SetUp runs first, and the variable is added to the environment it leaves. Both tests
  // then only choose which version that library reports.
  void SetUp() override {
    DrillTest::SetUp();
    home.env["VANTLE_LIBCURL"] = VANTLE_OLD_LIBCURL;
  }
};

TEST_F(OldLibcurlTest, EveryCommandRunsOnTheOldestLibcurl) {
  for (const char* version : {"7.61.0", "7.84.0"}) {
    SCOPED_TRACE(version);
    home.env["VANTLE_TEST_CURL_VERSION"] = version;
    auto validate = home.Run({"validate", "petstore.json", "-f"}, "", work.path());
    EXPECT_EQ(validate.exitCode, 0) << validate.out << validate.err;
    EXPECT_NE(validate.out.find("OpenAPI is valid"), std::string::npos) << validate.out;

    // The two digits after the first dot name the SDK: "7.61.0" gives P61 and "7.84.0" gives P84.
    // With a shared name, the directory left by the first pass would satisfy the is_directory
    // check of the second.
    const std::string name = std::string("P") + version[2] + version[3];
    auto generate = Generate({"petstore.json", name, "-f", "--go", "--unzip"});
    EXPECT_EQ(generate.exitCode, 0) << generate.out << generate.err;
    EXPECT_TRUE(fs::is_directory(at(name))) << generate.out;

    auto list = home.Run({"list"}, "", work.path());
    EXPECT_EQ(list.exitCode, 0) << list.out << list.err;
    EXPECT_NE(list.out.find("petstore"), std::string::npos) << list.out;
  }
}

TEST_F(OldLibcurlTest, AnOlderLibcurlIsRefusedWithTheVersionItNeeds) {
  home.env["VANTLE_TEST_CURL_VERSION"] = "7.60.0";
  auto validate = home.Run({"validate", "petstore.json", "-f"}, "", work.path());
  EXPECT_EQ(validate.exitCode, 1);
  EXPECT_NE(validate.err.find("7.60.0"), std::string::npos) << validate.err;
  EXPECT_NE(validate.err.find("7.61.0"), std::string::npos) << validate.err;
  // The refusal comes before any traffic: the emulator has recorded no request of any kind. The
  // message on standard error names both the version found and the oldest one accepted.
  EXPECT_TRUE(emu.Requests().empty());
}

}  // namespace
}  // namespace e2e
