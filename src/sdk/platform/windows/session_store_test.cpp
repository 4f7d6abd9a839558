/*
 * Checks that the session directory gets the hidden attribute and that the session file is found
 * however its path is spelled. The first tests call MarkDirectoryHidden directly; the later ones
 * go through the disk persistor, with NIMBRA_HOME pointing into a temporary directory. That
 * variable has to be set before the configuration paths are asked for, since they are derived from
 * it.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>

#include "sdk/configuration/cf_config.h"
#include "sdk/configuration/config_helpers.h"
#include "sdk/platform/paths.h"
#include "sdk/configuration/testing.h"
#include "sdk/platform/windows/testing.h"
#include "sdk/platform/windows/win32.h"

namespace sdk::configuration {
namespace {

using sdk::testing::ScopedEnv;
using platform::testing::TempDirectory;

// Gives INVALID_FILE_ATTRIBUTES when the path does not exist, which the tests below use as proof
// of absence.
DWORD attributesOf(const std::string& path) {
  return GetFileAttributesW(platform::win32::Widen(path).c_str());
}

// A name without a leading ".", which wine would report hidden by itself.
TEST(WindowsHiddenDirectory, HiddenIsAddedToTheAttributes) {
  const DWORD cases[] = {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE,
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, FILE_ATTRIBUTE_HIDDEN,
                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM};
  for (DWORD before : cases) {
    TempDirectory temp;
    const std::string directory = temp.Path() + "\\session";
    const std::wstring wide = platform::win32::Widen(directory);
    ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), before));
    // Read back instead of using `before`, because Windows adds the directory attribute by itself
    // and does not keep FILE_ATTRIBUTE_NORMAL beside others.
    const DWORD given = attributesOf(directory);

    platform::MarkDirectoryHidden(directory);

    const DWORD after = attributesOf(directory);
    EXPECT_EQ(after, given | FILE_ATTRIBUTE_HIDDEN) << "attributes before: " << given;
  }
}

TEST(WindowsHiddenDirectory, MissingDirectoryStaysMissing) {
  TempDirectory temp;
  const std::string missing = temp.Path() + "\\absent";
  platform::MarkDirectoryHidden(missing);
  // Marking must not create the directory it was asked to hide.
  EXPECT_EQ(attributesOf(missing), INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsSessionStore, LoadMakesTheSessionDirectoryHidden) {
  for (bool exists : {false, true}) {
    TempDirectory home;
    ScopedEnv variables({{"NIMBRA_HOME", home.Path()}});
    const std::string directory = CFConfigDir();
    if (exists) {
      // CreateDirectoryW makes one level only, so the configuration directory has to come before
      // the session directory inside it.
      ASSERT_TRUE(CreateDirectoryW(platform::win32::Widen(ConfigDir()).c_str(), nullptr));
      ASSERT_TRUE(CreateDirectoryW(platform::win32::Widen(directory).c_str(), nullptr));
    }
    nlohmann::ordered_json data;
    // The file itself is missing: the load fails, the directory is still made.
    (void)NewCFConfigDiskPersistor(CFConfigFilePath())->Load(data);

    const DWORD after = attributesOf(directory);
    // This has to stop the test before the bit checks: INVALID_FILE_ATTRIBUTES has all bits set,
    // so a missing directory would pass both of them.
    ASSERT_NE(after, INVALID_FILE_ATTRIBUTES) << "existed: " << exists;
    EXPECT_NE(after & FILE_ATTRIBUTE_DIRECTORY, 0u) << "existed: " << exists;
    EXPECT_NE(after & FILE_ATTRIBUTE_HIDDEN, 0u) << "existed: " << exists;
  }
}

TEST(WindowsSessionStore, SlashAndBackslashPathsNameTheSameFile) {
  TempDirectory home;
  std::string slashed = home.Path();
  for (char& ch : slashed) {
    if (ch == '\\') ch = '/';
  }
  ScopedEnv variables({{"NIMBRA_HOME", home.Path()}});
  // Makes sure that the path used for reading has no slash at all and so really differs from the
  // one used for saving.
  ASSERT_EQ(CFConfigFilePath().find('/'), std::string::npos);

  nlohmann::ordered_json written = {{"ConfigVersion", 3}, {"Target", "https://api.example"}};
  // Saves through forward slashes, one of them doubled; the load below uses the backslash path and
  // must find the same data.
  ASSERT_FALSE(NewCFConfigDiskPersistor(slashed + "/.nimbra//.cf/config.json")->Save(written));

  nlohmann::ordered_json read;
  auto persistor = NewCFConfigDiskPersistor(CFConfigFilePath());
  EXPECT_TRUE(persistor->Exists());
  ASSERT_FALSE(persistor->Load(read));
  EXPECT_EQ(read, written);
}

}  // namespace
}  // namespace sdk::configuration
