/*
 * Starts a program in a child process with a controlled environment, captures its output and exit
 * code, and builds the configuration files it reads. Home holds the scratch directory and the
 * environment; Run and Start copy that environment into ProcessOptions, let Launch adjust the
 * command, and hand both to RunningProcess. Its constructor forks and connects three pipes, and
 * Finish drains them and reaps the child. Changes to a Home's environment or files must therefore
 * come before Run or Start.
 */
#include "e2e_support.h"

#include "../address_sanitizer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "emulator/emulator.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Resetting to -1 makes a second close harmless; -1 means "not open" for the descriptors in this
// code.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Owns both ends, so a failure in a later pipe or in fork closes the ones already made.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    // Close-on-exec keeps the original pipe ends out of the program. The dup2 copies on 0, 1 and 2
    // lack the flag and survive execve.
    if (::pipe2(fd, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe: " + std::string(strerror(errno)));
  }
  ~Pipe() {
    closeFd(fd[0]);
    closeFd(fd[1]);
  }
};

}  // namespace

// A failed pipe or fork throws here, but a failure in the child after fork shows up as exit code
// 126 or 127. The clock starts before the fork, so start-up counts towards the timeout.
RunningProcess::RunningProcess(const std::string& program, const ProcessOptions& options)
    : options_(options), started_(std::chrono::steady_clock::now()) {
  // Everything the child needs is prepared before fork.
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // These pointers refer into argStore, which must be complete by now: a later insertion could
  // move the strings.
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (const auto& [name, value] : options.env) {
    // A name with an empty value is still passed, as "NAME=".
    if (value) envStore.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  Pipe in, out, err;
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork: " + std::string(strerror(errno)));
  if (pid_ == 0) {
    // The program starts as a shell would start it in the foreground,
    // whatever the test runner ignores or blocks.
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
    // A signal mask survives execve, so an inherited one has to be cleared explicitly.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(in.fd[0], 0);
    ::dup2(out.fd[1], 1);
    ::dup2(err.fd[1], 2);
    // 126 reports failed preparation, 127 a failed execve. _exit skips the exit handlers and stdio
    // buffers that fork copied from the test runner.
    if (!options.workingDir.empty() && ::chdir(options.workingDir.c_str()) != 0) ::_exit(126);
    if (options.addressSpaceLimit > 0) {
      // Soft and hard limits are equal, so an unprivileged program cannot raise its bound again.
      // Setting them after fork spares the test runner.
      const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    if (options.cpuSecondsLimit > 0) {
      const rlimit limit{options.cpuSecondsLimit, options.cpuSecondsLimit};
      if (::setrlimit(RLIMIT_CPU, &limit) != 0) ::_exit(126);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // While the parent held a write end of out or err, reading would not reach end of file and
  // Finish would wait for its timeout.
  closeFd(in.fd[0]);
  closeFd(out.fd[1]);
  closeFd(err.fd[1]);
  ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
  // Ownership moves to the members; the -1 left behind stops the Pipe destructors from closing
  // these ends.
  in_ = std::exchange(in.fd[1], -1);
  out_ = std::exchange(out.fd[0], -1);
  err_ = std::exchange(err.fd[0], -1);
  // Without text the child sees end of input at once, even if Finish is called much later.
  if (options_.stdinText.empty()) closeFd(in_);
}

// Once finished_ is set the child is already reaped and its pid may be reused, so the kill is
// skipped. Otherwise waiting after the kill avoids leaving a zombie.
RunningProcess::~RunningProcess() {
  if (!finished_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  closeFd(in_);
  closeFd(out_);
  closeFd(err_);
}

bool RunningProcess::Running() const {
  if (finished_) return false;
  siginfo_t info{};
  // WNOWAIT leaves the exit status for Finish.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  // With WNOHANG, waitid also succeeds when the child has not exited; si_pid then stays zero.
  return info.si_pid == 0;
}

void RunningProcess::Signal(int signal) const {
  if (!finished_) ::kill(pid_, signal);
}

// Serves the three pipes in one poll loop, so a child blocked on a full stderr cannot deadlock
// with a parent waiting on stdout. A second call returns a default result with exit code -1.
ProcessResult RunningProcess::Finish() {
  ProcessResult result;
  if (finished_) return result;
  size_t written = 0;
  auto deadline = started_ + options_.timeout;
  // Pending stdin does not keep the loop going, since a program may end without reading it all.
  while (out_ >= 0 || err_ >= 0) {
    std::vector<pollfd> fds;
    if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
    if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
    if (in_ >= 0) fds.push_back({in_, POLLOUT, 0});
    // The cast rounds down, so 0.9 ms left counts as expired, and poll is not given a negative
    // timeout, which would mean waiting forever.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(pid_, SIGKILL);
      // Output read so far is kept. A program still running at this point ends with exit code 128
      // + 9 = 137.
      break;
    }
    int n = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (const auto& p : fds) {
      // Hang-ups and errors also set revents, so they reach the read or write below and are
      // handled there.
      if (p.revents == 0) continue;
      if (p.fd == in_) {
        // The descriptor is non-blocking, so a write may take just part of the text; written marks
        // where the next one resumes.
        ssize_t w =
            ::write(in_, options_.stdinText.data() + written, options_.stdinText.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == options_.stdinText.size()) closeFd(in_);
        continue;
      }
      char buf[65536];
      ssize_t r = ::read(p.fd, buf, sizeof buf);
      if (r > 0) {
        (p.fd == out_ ? result.out : result.err).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        // Zero means the write ends are closed. Errors other than EINTR are treated alike, and the
        // stream drops out of the next poll set.
        if (p.fd == out_) {
          closeFd(out_);
        } else {
          closeFd(err_);
        }
      }
    }
  }
  closeFd(in_);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this child, whereas getrusage would mix in other children reaped
  // earlier.
  while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  finished_ = true;
  result.maxResidentKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  return result;
}

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options) {
  RunningProcess process(program, options);
  return process.Finish();
}

// A variable that is set but empty counts as unset.
std::string ProgramUnderTest() {
  const char* program = std::getenv("VANTLE_E2E_PROGRAM");
  return program && *program ? program : VANTLE_BINARY;
}

// Changes program in place as well as returning options. With launcher "/l/run", program "/b/p"
// and args {"list"}, program becomes "/l/run" and args {"/b/p", "list"}.
ProcessOptions Launch(std::string& program, ProcessOptions options) {
  const char* launcher = std::getenv("VANTLE_E2E_LAUNCHER");
  if (launcher && *launcher) {
    options.args.insert(options.args.begin(), program);
    program = launcher;
  }
  return options;
}

ProcessResult RunWithMemoryBound(const Home& home, const std::vector<std::string>& args,
                                 size_t boundMiB, std::chrono::milliseconds timeout) {
  ProcessOptions options;
  options.args = args;
  options.env = home.env;
  options.workingDir = home.root();
  options.timeout = timeout;
#ifdef VANTLE_ASAN
  // options.env is a copy, so the caller's Home stays unchanged. An absent or dropped name reads
  // as empty text.
  std::string asan = options.env["ASAN_OPTIONS"].value_or("");
  if (!asan.empty()) asan += ':';
  // Inherited options stay in front: "a=1" with a bound of 256 gives
  // "a=1:quarantine_size_mb=16:hard_rss_limit_mb=256".
  options.env["ASAN_OPTIONS"] =
      asan + "quarantine_size_mb=16:hard_rss_limit_mb=" + std::to_string(boundMiB);
#else
  // MiB to bytes: 256 << 20 is 268435456. A bound of 0 would set no limit.
  options.addressSpaceLimit = boundMiB << 20;
#endif
  std::string program = ProgramUnderTest();
  // program is passed by reference, so RunProcess sees the launcher that Launch may have put
  // there.
  return RunProcess(program, Launch(program, options));
}

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantle-e2e-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real directory name
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Tests may have taken permissions away; give them back so removal works.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Changing permissions through a link would reach its target, possibly outside the scratch
    // directory. A directory is opened up here before the iterator descends into it.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Follows links, so a dangling link counts as absent; so does a path that cannot be examined.
bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // Lexically: a link is listed by its own name, not its target's.
    std::string rel = entry.path().lexically_relative(dir).string();
    // is_directory follows links, so a link to a directory gets the slash too, but its contents
    // are not listed.
    out.push_back(entry.is_directory() ? rel + "/" : rel);
  }
  // Directory iteration has no fixed order; sorting makes the result comparable with a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

Home::Home() {
  env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  env["HOME"] = root();
  env["NIMBRA_HOME"] = root();
  env["NIMBRA_COLOR"] = "false";
  env["LANG"] = "en_US.UTF-8";
  // The child inherits nothing by itself, so sanitizer settings of the test run must be copied
  // over.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env[name] = v;
  }
}

void Home::AimServicesAt(const std::string& url) {
  for (const char* name : {"VANTLE_SERVICE_PRODUCTION_URL", "VANTLE_SERVICE_STAGING_URL",
                           "VANTLE_SERVICE_DEV_STAGING_URL", "VANTLE_CF_GATEWAY_PRODUCTION_URL",
                           "VANTLE_CF_GATEWAY_STAGING_URL"}) {
    env[name] = url;
  }
}

// Takes the document from CFConfigJSON and replaces two of its placeholders: the empty
// authorization endpoint and the fixed refresh token. The access tokens must already carry their
// scheme prefix.
void Home::WriteSessionAt(const std::string& url, const std::string& uaaAccess,
                          const std::string& uaaRefresh, const std::string& iamToken,
                          const std::string& spaceGUID, const std::string& spaceName) const {
  auto cf = nlohmann::ordered_json::parse(
      CFConfigJSON(url, uaaAccess, "org-guid", "org", spaceGUID, spaceName));
  cf["AuthorizationEndpoint"] = url;
  cf["RefreshToken"] = uaaRefresh;
  WriteCFConfig(cf.dump(2));
  WriteHostConfig(HostConfigJSON(iamToken));
}

void Home::SignInAt(const emulator::Emulator& emu, const std::string& url) const {
  const emulator::Tokens tokens = emu.CurrentTokens();
  const emulator::Scenario scenario = emu.CurrentScenario();
  // Refers into the local scenario, which must outlive it.
  const emulator::Space& space = scenario.spaces.at(0);
  WriteSessionAt(url, "bearer " + tokens.uaaAccess, tokens.uaaRefresh, "Bearer " + tokens.iamAccess,
                 space.guid, space.name);
}

void Home::WriteLoggedInSession(const std::string& target, const std::string& orgName,
                                const std::string& iamToken) const {
  WriteCFConfig(CFConfigJSON(target, "bearer a.b.c", "org-guid", orgName, "space-guid", "dev"));
  WriteHostConfig(HostConfigJSON(iamToken));
}

ProcessResult Home::Run(const std::vector<std::string>& args, const std::string& stdinText,
                        const std::string& workingDir) const {
  ProcessOptions options;
  options.args = args;
  options.env = env;
  options.stdinText = stdinText;
  // Unlike in ProcessOptions, empty means the scratch home here, so relative paths do not depend
  // on where the tests run.
  options.workingDir = workingDir.empty() ? root() : workingDir;
  std::string program = ProgramUnderTest();
  return RunProcess(program, Launch(program, options));
}

// Nothing reads the output before Finish, so a program that writes more than a pipe holds stalls
// until then.
std::unique_ptr<RunningProcess> Home::Start(const std::vector<std::string>& args,
                                            const std::string& workingDir) const {
  ProcessOptions options;
  options.args = args;
  options.env = env;
  options.workingDir = workingDir.empty() ? root() : workingDir;
  std::string program = ProgramUnderTest();
  return std::make_unique<RunningProcess>(program, Launch(program, options));
}

std::string CFConfigJSON(const std::string& target, const std::string& accessToken,
                         const std::string& orgGUID, const std::string& orgName,
                         const std::string& spaceGUID, const std::string& spaceName,
                         int configVersion) {
  // ordered_json keeps the keys in the order written here. An empty target also empties
  // APIVersion, and an empty access token empties RefreshToken, which gives a logged-out document.
  nlohmann::ordered_json doc{
      {"ConfigVersion", configVersion},
      {"Target", target},
      {"APIVersion", target.empty() ? "" : "2.75.0"},
      {"AuthorizationEndpoint", ""},
      {"UaaEndpoint", ""},
      {"AccessToken", accessToken},
      {"UAAOAuthClient", "cf"},
      {"UAAOAuthClientSecret", ""},
      {"RefreshToken", accessToken.empty() ? "" : "refresh"},
      {"OrganizationFields",
       {{"GUID", orgGUID}, {"Name", orgName}, {"QuotaDefinition", {{"name", ""}}}}},
      {"SpaceFields", {{"GUID", spaceGUID}, {"Name", spaceName}, {"AllowSSH", false}}},
      {"SSLDisabled", false}};
  return doc.dump(2);
}

std::string HostConfigJSON(const std::string& iamToken, const std::string& locale) {
  nlohmann::ordered_json doc{
      {"Region", ""}, {"IAMToken", iamToken}, {"IAMRefreshToken", ""}, {"Locale", locale}};
  return doc.dump(2);
}

}  // namespace e2e
