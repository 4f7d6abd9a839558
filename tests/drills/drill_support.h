#pragma once
// Shared ground of the fault drills: a signed-in scratch home aimed at the
// emulator, a working directory, and the looks at the file system and at a
// running process that the drills judge by.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "../e2e/e2e_support.h"
#include "emulator/emulator.h"

namespace drills {

using e2e::Exists;
using e2e::Home;
using e2e::ProcessResult;
using e2e::ReadFile;
using e2e::ScratchDir;
using e2e::Tree;
using e2e::WriteFile;
using emulator::Reply;

inline constexpr const char* kStatusPath = "/vantle/api/generator/*/status";
inline constexpr const char* kDownloadPath = "/vantle/api/generator/*/download";
inline constexpr const char* kTokenPath = "/oauth/token";

/// The emulator with one space "dev" holding the app "petstore", and the
/// petstore document served at /specs/petstore.json; a home signed in there
/// with the tokens the emulator accepts; petstore.json in the working
/// directory. Services and gateway answer on the plain listener.
class DrillTest : public ::testing::Test {
 protected:
  void SetUp() override;

  /// Rewrites the host's two files with the emulator's current tokens.
  void SignIn();
  std::string at(const std::string& rel) const { return work.path() + "/" + rel; }
  std::string documentURL() const { return emu.HttpUrl() + "/specs/petstore.json"; }

  /// Runs `generate ARGS` in the working directory.
  ProcessResult Generate(std::vector<std::string> args) const;
  /// "Generating the 'NAME' SDK for the Go platform...\n"
  static std::string Spinner(const std::string& name);
  /// The download URL of the one job submitted so far, as the service gave it.
  std::string JobURL() const;

  emulator::Emulator emu;
  Home home;
  ScratchDir work;
};

/// Whether `name` (a path's last element) looks like the temporary file of
/// an atomic write (".TARGET.tmp-XXXX") or of an unpacked entry
/// (".NAME.part-XXXX").
bool IsTemporaryName(const std::string& name);

/// CPU time, user and system, that the process has used so far.
std::chrono::milliseconds CpuTime(pid_t pid);

/// Checks `done` every 20 ms until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

/// Where the data of the entry `entryName` starts in the ZIP bytes `zip`
/// (just after its local header); npos when there is no such entry.
size_t EntryDataOffset(const std::string& zip, const std::string& entryName);

/// A tmpfs of `size` (mount option syntax, e.g. "64k") on a fresh directory,
/// unmounted and removed when the object goes. Mounting needs privileges
/// that a machine may not grant: then mounted() is false and why() tells.
class SmallFilesystem {
 public:
  explicit SmallFilesystem(const std::string& size);
  ~SmallFilesystem();
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

  /// Fills what is left with one file, "filler", until the next byte fails.
  void Fill() const;

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace drills
