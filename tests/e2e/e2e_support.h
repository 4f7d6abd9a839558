#pragma once
// Running the built program as the host would: a scratch configuration home,
// a controlled environment, captured output and exit code.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace emulator {
class Emulator;
}

namespace e2e {

struct ProcessResult {
  int exitCode = -1;  // 128 + signal number when killed by a signal
  std::string out;
  std::string err;
  bool timedOut = false;
  long maxResidentKiB = 0;  // the child's peak resident memory (ru_maxrss)
};

struct ProcessOptions {
  std::vector<std::string> args;  // after the program path
  std::map<std::string, std::optional<std::string>>
      env;                 // the whole environment; nullopt drops a name
  std::string workingDir;  // empty: the current one
  std::string stdinText;   // written, then stdin is closed
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  /// The child's address-space limit (RLIMIT_AS) in bytes; 0 leaves it as is.
  size_t addressSpaceLimit = 0;
  /// The child's processor time limit (RLIMIT_CPU) in seconds; 0 leaves it
  /// as is. Past it the system ends the child: a guard against work that
  /// grows far faster than its input, not a measure of speed.
  unsigned cpuSecondsLimit = 0;
};

/// Starts `program`, feeds stdin, collects both streams until it exits; a
/// process that outlives the timeout is killed.
ProcessResult RunProcess(const std::string& program, const ProcessOptions& options);

/// The program under test: the one built beside the tests, or the file named
/// by VANTLE_E2E_PROGRAM (a release file of this or another platform).
std::string ProgramUnderTest();
/// How a copy of the program under test is started: as it is, or through the
/// command named by VANTLE_E2E_LAUNCHER (an older C library's loader,
/// qemu-user), with the program as its first argument.
ProcessOptions Launch(std::string& program, ProcessOptions options);

/// A program started in the background, for tests that act on it while it
/// runs (signals, a look at its state). Its output is collected by Finish;
/// an object dropped unfinished kills the process and reaps it.
class RunningProcess {
 public:
  RunningProcess(const std::string& program, const ProcessOptions& options);
  ~RunningProcess();
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  pid_t pid() const { return pid_; }
  /// Whether it has not exited yet (it is not reaped by asking).
  bool Running() const;
  void Signal(int signal) const;
  /// Collects both streams until it exits; past the options' timeout
  /// (counted from the start) it is killed.
  ProcessResult Finish();

 private:
  ProcessOptions options_;
  std::chrono::steady_clock::time_point started_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool finished_ = false;
};

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
/// Writes `content`, creating missing parent directories.
void WriteFile(const std::string& path, const std::string& content);
bool Exists(const std::string& path);
/// Every file and directory below `dir`, relative, directories with a
/// trailing "/", sorted.
std::vector<std::string> Tree(const std::string& dir);

/// The host configuration: NIMBRA_HOME points at a scratch directory, and the
/// program runs with a small fixed environment (no colour, an English locale).
class Home {
 public:
  Home();

  const std::string& root() const { return dir_.path(); }  // the value of NIMBRA_HOME
  std::string ConfigDir() const { return root() + "/.nimbra"; }
  std::string HostConfigPath() const { return ConfigDir() + "/config.json"; }
  std::string CFConfigPath() const { return ConfigDir() + "/.cf/config.json"; }

  void WriteHostConfig(const std::string& json) const { WriteFile(HostConfigPath(), json); }
  void WriteCFConfig(const std::string& json) const { WriteFile(CFConfigPath(), json); }

  /// A logged-in session: a CF file with endpoint, tokens, org and space, and
  /// a host file with an IAM token. Override pieces with the parameters.
  void WriteLoggedInSession(const std::string& target = "http://127.0.0.1:9",
                            const std::string& orgName = "org",
                            const std::string& iamToken = "Bearer iam") const;

  /// A session signed in at `url`, which also serves the tokens: the CF file
  /// with the UAA tokens as given and the target space, and the host file
  /// with `iamToken`.
  void WriteSessionAt(const std::string& url, const std::string& uaaAccess,
                      const std::string& uaaRefresh, const std::string& iamToken,
                      const std::string& spaceGUID, const std::string& spaceName) const;

  /// The session of a user signed in at `url` with the tokens `emu` accepts
  /// now, in the first space of its scenario.
  void SignInAt(const emulator::Emulator& emu, const std::string& url) const;

  /// Aims every service setting of the plug-in (the service and the gateway,
  /// in each deployment) at `url`.
  void AimServicesAt(const std::string& url);

  /// Base environment: PATH, HOME and NIMBRA_HOME (the scratch directory),
  /// NIMBRA_COLOR=false, LANG=en_US.UTF-8; sanitizer options pass through.
  /// Tests add or drop names here before running.
  std::map<std::string, std::optional<std::string>> env;

  /// Runs the built program with this home's environment.
  ProcessResult Run(const std::vector<std::string>& args, const std::string& stdinText = "",
                    const std::string& workingDir = "") const;
  /// Starts the built program in the background, without standard input.
  std::unique_ptr<RunningProcess> Start(const std::vector<std::string>& args,
                                        const std::string& workingDir = "") const;

 private:
  ScratchDir dir_;
};

/// Runs the program under test in `home` with its memory bounded to
/// `boundMiB`: its address space in a plain build; under AddressSanitizer,
/// whose shadow memory needs a vast address space, the sanitizer's own
/// resident-memory limit, with a small quarantine of freed blocks.
ProcessResult RunWithMemoryBound(const Home& home, const std::vector<std::string>& args,
                                 size_t boundMiB, std::chrono::milliseconds timeout);

/// A CF configuration document (format version 3) with the given values.
std::string CFConfigJSON(const std::string& target, const std::string& accessToken,
                         const std::string& orgGUID, const std::string& orgName,
                         const std::string& spaceGUID, const std::string& spaceName,
                         int configVersion = 3);
/// A host configuration document with the given IAM token and locale.
std::string HostConfigJSON(const std::string& iamToken, const std::string& locale = "");

}  // namespace e2e
