// Ctrl-Break (Ctrl-C under wine) at a process with an unfinished write: its
// temporary goes and the process ends with the code a shell gives an
// interrupted program.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "sdk/files/files.h"
#include "sdk/platform/testing/paths.h"

namespace sdk::platform {
namespace {

namespace fs = std::filesystem;
using testing::FromUtf8;
using testing::Utf8;

constexpr const char* kChildFolder = "VANTLE_INTERRUPTED_WRITER";

// The child's part: a write left unfinished, its temporary's name handed
// to the parent, then a wait for the interruption.
void unfinishedWrite(const fs::path& folder) {
  auto file = files::AtomicFile::Create(Utf8(folder / "target"), 0600);
  if (!file || file->Write("half of it")) std::exit(3);
  { std::ofstream(folder / "ready") << file->TempPath(); }
  ::Sleep(30000);
  std::exit(4);  // never interrupted
}

bool underWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Keeps this process alive through the Ctrl-C that it sends its child.
BOOL WINAPI survive(DWORD) { return TRUE; }

TEST(WindowsInterrupt, CtrlBreakRemovesTemporariesAndEndsAsInterrupted) {
  if (const char* folder = std::getenv(kChildFolder)) unfinishedWrite(FromUtf8(folder));

  const fs::path folder = fs::temp_directory_path() / "vantle-interrupt";
  fs::remove_all(folder);
  fs::create_directories(folder);

  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring command = std::wstring(L"\"") + self + L"\" --gtest_filter=WindowsInterrupt.*";
  ::SetEnvironmentVariableA(kChildFolder, Utf8(folder).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  // Windows sends Ctrl-Break to a process group of the child's own; wine
  // delivers only Ctrl-C to the whole console, which this process then
  // sits out.
  const bool wine = underWine();
  const BOOL started =
      ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                       wine ? 0 : CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &child);
  ::SetEnvironmentVariableA(kChildFolder, nullptr);
  ASSERT_TRUE(started) << ::GetLastError();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(folder / "ready") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string temporary;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the name written whole
  std::getline(std::ifstream(folder / "ready"), temporary);
  ASSERT_FALSE(temporary.empty()) << "the writer did not start";
  ASSERT_TRUE(fs::exists(FromUtf8(temporary)));

  if (wine) ::SetConsoleCtrlHandler(survive, TRUE);
  const BOOL sent = wine ? ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)
                         : ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child.dwProcessId);
  const DWORD waited = sent ? ::WaitForSingleObject(child.hProcess, 10000) : WAIT_FAILED;
  if (wine) {
    ::Sleep(200);  // the event reaches this process's handler on a thread of its own
    ::SetConsoleCtrlHandler(survive, FALSE);
  }
  DWORD code = 0;
  ::GetExitCodeProcess(child.hProcess, &code);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(child.hProcess, 1);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  if (waited != WAIT_OBJECT_0 && underWine()) {
    fs::remove_all(folder);
    GTEST_SKIP() << "wine delivered no console event to the child (it does only with a terminal)";
  }
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the writer was not ended";
  EXPECT_EQ(code, 130u);
  EXPECT_FALSE(fs::exists(FromUtf8(temporary))) << temporary;
  EXPECT_FALSE(fs::exists(folder / "target"));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace sdk::platform
