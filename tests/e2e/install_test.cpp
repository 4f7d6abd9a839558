// What a host does to install the plug-in: copy the one executable alone
// into a fresh folder under another name, ask it for its metadata, then run
// its commands from there.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>

#include "../drills/drill_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class InstallTest : public drills::DrillTest {
 protected:
  void SetUp() override {
    DrillTest::SetUp();
    installed = folder.path() + "/sdk-plugin";
    fs::copy_file(ProgramUnderTest(), installed);
    ::chmod(installed.c_str(), 0755);
  }

  ProcessResult RunInstalled(const std::vector<std::string>& args,
                             const std::string& program = "") const {
    ProcessOptions options;
    options.args = args;
    options.env = home.env;
    options.workingDir = work.path();
    std::string path = program.empty() ? installed : program;
    return RunProcess(path, Launch(path, options));
  }

  ScratchDir folder;
  std::string installed;
};

TEST_F(InstallTest, TheCopiedFileAloneRunsEveryCommand) {
  ASSERT_EQ(Tree(folder.path()), std::vector<std::string>{"sdk-plugin"});
  auto metadata = RunInstalled({"SendMetadata"});
  ASSERT_EQ(metadata.exitCode, 0) << metadata.err;
  EXPECT_EQ(nlohmann::json::parse(metadata.out)["Name"], "vantle");

  auto validate = RunInstalled({"validate", "petstore.json", "-f"});
  EXPECT_EQ(validate.exitCode, 0) << validate.out << validate.err;
  EXPECT_NE(validate.out.find("OpenAPI is valid"), std::string::npos) << validate.out;

  auto generate = RunInstalled({"generate", "petstore.json", "P", "-f", "--go", "--unzip"});
  EXPECT_EQ(generate.exitCode, 0) << generate.out << generate.err;
  EXPECT_TRUE(fs::is_directory(at("P"))) << generate.out;

  auto list = RunInstalled({"list"});
  EXPECT_EQ(list.exitCode, 0) << list.out << list.err;
  EXPECT_NE(list.out.find("petstore"), std::string::npos) << list.out;

  // Reached through a symbolic link, as some hosts install it.
  const std::string link = folder.path() + "/linked";
  fs::create_symlink(installed, link);
  auto linked = RunInstalled({"validate", "petstore.json", "-f"}, link);
  EXPECT_EQ(linked.exitCode, 0) << linked.out << linked.err;
  EXPECT_EQ(linked.out, validate.out);
  EXPECT_EQ(Tree(folder.path()), (std::vector<std::string>{"linked", "sdk-plugin"}));
}

// Without libcurl, a command that needs the network says what to install and
// ends with 1; the metadata query and the help never look for the library.
TEST_F(InstallTest, WithoutLibcurlNetworkCommandsNameThePackage) {
  home.env["VANTLE_LIBCURL"] = folder.path() + "/libcurl.so.4";  // not there

  auto validate = RunInstalled({"validate", "petstore.json", "-f"});
  EXPECT_EQ(validate.exitCode, 1);
  EXPECT_NE(validate.err.find("cannot load libcurl"), std::string::npos) << validate.err;
  EXPECT_NE(validate.err.find("install the libcurl4 package"), std::string::npos) << validate.err;
  EXPECT_EQ(std::count(validate.err.begin(), validate.err.end(), '\n'), 1) << validate.err;

  auto metadata = RunInstalled({"SendMetadata"});
  EXPECT_EQ(metadata.exitCode, 0) << metadata.err;
  EXPECT_EQ(metadata.err, "");
  auto help = RunInstalled({"generate", "--help"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_NE(help.out.find("generate"), std::string::npos);
  EXPECT_EQ(help.err, "");

  // The fallback: the first name missing, the GnuTLS build found.
  home.env["VANTLE_LIBCURL"] = folder.path() + "/libcurl.so.4:libcurl-gnutls.so.4:libcurl.so.4";
  auto fallback = RunInstalled({"validate", "petstore.json", "-f"});
  EXPECT_EQ(fallback.exitCode, 0) << fallback.out << fallback.err;
}

}  // namespace
}  // namespace e2e
