/*
 * Sets up the state that the drills share and gives them their means of looking at a run. SetUp
 * starts the emulator, points the scratch home at it and signs in, after which Generate runs the
 * command in the working directory. JobURL works from the requests the emulator recorded, so it
 * has an answer only after a run has polled its job. The free functions read process times, poll a
 * condition and find bytes in an archive, while SmallFilesystem ties a mount to an object's
 * lifetime.
 */
#include "drill_support.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "emulator/samples.h"

namespace drills {

namespace fs = std::filesystem;

void DrillTest::SetUp() {
  emulator::Scenario s;
  emulator::App petstore = emulator::samples::PetstoreApp("petstore");
  s.spaces.push_back({"", "dev", true, {petstore}});
  s.documents["/specs/petstore.json"] = {emulator::samples::kPetstoreJson, "application/json", 200};
  emu.LoadScenario(s);
  emu.Start();
  home.AimServicesAt(emu.HttpUrl());
  home.env["SSL_CERT_FILE"] = emu.CaFile();
  SignIn();
  WriteFile(at("petstore.json"), emulator::samples::kPetstoreJson);
}

void DrillTest::SignIn() {
  home.SignInAt(emu, emu.HttpUrl());
}

ProcessResult DrillTest::Generate(std::vector<std::string> args) const {
  args.insert(args.begin(), "generate");
  return home.Run(args, "", work.path());
}

std::string DrillTest::Spinner(const std::string& name) {
  return "Generating the '" + name + "' SDK for the Go platform...\n";
}

// The address is derived from the first recorded poll: a path ending in "/7/status" loses its last
// 7 characters and gains "/download", giving "/7/download". Clearing the requests between runs
// makes the first poll that of the latest job.
std::string DrillTest::JobURL() const {
  auto polls = emu.Requests("GET", kStatusPath);
  if (polls.empty()) return "";
  const std::string& path = polls.front().path;
  return emu.HttpUrl() + path.substr(0, path.size() - std::string("/status").size()) + "/download";
}

// The leading dot is tested on the first character, so "P/.a.part-1" gives false until it is cut
// to ".a.part-1".
bool IsTemporaryName(const std::string& name) {
  return name.size() > 1 && name[0] == '.' &&
         (name.find(".tmp-") != std::string::npos || name.find(".part-") != std::string::npos);
}

std::chrono::milliseconds CpuTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold blanks; fields count from after it.
  auto close = text.rfind(')');
  // A stat file that could not be read leaves the text empty and ends here too, with -1.
  if (close == std::string::npos) return std::chrono::milliseconds(-1);
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  // Multiplying before dividing keeps fractions of a second: 7 ticks at 100 per second give 70 ms,
  // not 0.
  return std::chrono::milliseconds((utime + stime) * 1000 / (ticks > 0 ? ticks : 100));
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so even a zero timeout checks it once.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

size_t EntryDataOffset(const std::string& zip, const std::string& entryName) {
  auto le16 = [&zip](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(zip[at])) |
           static_cast<size_t>(static_cast<unsigned char>(zip[at + 1])) << 8;
  };
  const std::string signature("PK\x03\x04", 4);
  for (size_t at = zip.find(signature); at != std::string::npos && at + 30 <= zip.size();
       at = zip.find(signature, at + 4)) {
    const size_t nameLength = le16(at + 26);
    const size_t extraLength = le16(at + 28);
    // compare() stops at the end of the archive, so the length test rejects a header whose name
    // would run past it.
    if (zip.compare(at + 30, nameLength, entryName) == 0 && nameLength == entryName.size()) {
      return at + 30 + nameLength + extraLength;
    }
  }
  return std::string::npos;
}

SmallFilesystem::SmallFilesystem(const std::string& size) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantle-tmpfs-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    why_ = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  // Set before mounting, so that the destructor removes the directory even when the mount fails.
  path_ = pattern;
  const std::string options = "size=" + size + ",mode=0755";
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = "cannot mount a tmpfs here: " + std::string(std::strerror(errno));
    return;
  }
  mounted_ = true;
}

SmallFilesystem::~SmallFilesystem() {
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  if (!path_.empty()) {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
}

void SmallFilesystem::Fill() const {
  int fd = ::open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string chunk(4096, 'f');
  // A short write still counts as progress; the loop ends at the next one, which fails.
  while (::write(fd, chunk.data(), chunk.size()) > 0) {
  }
  // The last page may have room for a few bytes more.
  while (::write(fd, "f", 1) > 0) {
  }
  ::close(fd);
}

}  // namespace drills
