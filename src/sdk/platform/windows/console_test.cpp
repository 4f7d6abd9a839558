/*
 * Checks the console functions of the platform layer against real pipes, console screens and
 * console input. One table of UTF-8 texts, cut into pieces at awkward places, feeds both the pipe
 * test, which compares bytes, and the screen test, which compares the characters shown. The
 * remaining tests cover input with the echo off and the switching on of colour sequences. Where no
 * console can be opened, the tests that need one skip themselves.
 */
#include "sdk/platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "sdk/platform/windows/win32.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace sdk::platform {
namespace {

// UTF-8 texts, each written in the pieces given: a piece may end inside a
// character, as a buffer's flush can.
struct Case {
  const char* what;
  std::vector<std::string> pieces;
  std::string whole;
  bool oneRow;  // one row of one-cell characters, as a screen shows it back
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"ascii", {"name  state\n", "app   started\r\n"}, "name  state\napp   started\r\n", false},
      {"a check mark whole", {"\xE2\x9C\x93 ok"}, "\xE2\x9C\x93 ok", true},
      {"a check mark split", {"\xE2", "\x9C", "\x93 ok"}, "\xE2\x9C\x93 ok", true},
      {"umlauts split",
       {"gr\xC3", "\xBC\xC3", "\x9F \xC3\xA4"},
       "gr\xC3\xBC\xC3\x9F \xC3\xA4",
       true},
      {"kanji split", {"\xE6\x97", "\xA5\xE6\x9C\xAC\n"}, "\xE6\x97\xA5\xE6\x9C\xAC\n", false},
      {"outside the basic plane split", {"\xF0\x9F", "\x9A\x80!"}, "\xF0\x9F\x9A\x80!", false},
  };
  return all;
}

TEST(WindowsConsole, PipeGetsTheBytesUnchanged) {
  for (const Case& c : cases()) {
    int ends[2];
    // The same thread writes a whole text before it reads, so the pipe's buffer must hold all of
    // it or the write would wait forever. Binary mode keeps the C library from turning "\n" into
    // "\r\n".
    ASSERT_EQ(_pipe(ends, 65536, _O_BINARY), 0);
    EXPECT_FALSE(IsTerminal(ends[1])) << c.what;
    for (const std::string& piece : c.pieces) {
      EXPECT_TRUE(WriteAll(ends[1], piece.data(), piece.size())) << c.what;
    }
    // With the writing end still open, the last read would wait for more instead of returning 0.
    _close(ends[1]);
    std::string got;
    char buffer[7];  // small: the reads come in several pieces too
    long n = 0;
    while ((n = ReadSome(ends[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
    EXPECT_EQ(n, 0) << c.what << ": the closed pipe ends the input";
    _close(ends[0]);
    EXPECT_EQ(got, c.whole) << c.what;
  }
}

// A console screen buffer of its own: what is written to it is read back as
// the characters it shows.
class ScreenBuffer {
 public:
  ScreenBuffer() {
    AllocConsole();  // fails when the process has a console already
    handle_ =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    // The descriptor stays -1, which the tests take as the sign to skip.
    if (handle_ == INVALID_HANDLE_VALUE) return;
    // From here the descriptor owns the handle, so the handle must not be closed on its own.
    descriptor_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle_), _O_BINARY);
  }
  ~ScreenBuffer() {
    if (descriptor_ >= 0) _close(descriptor_);  // closes the handle too
  }
  ScreenBuffer(const ScreenBuffer&) = delete;
  ScreenBuffer& operator=(const ScreenBuffer&) = delete;

  int Descriptor() const { return descriptor_; }

  // The first row's characters, trailing blanks cut.
  std::wstring FirstRow() const {
    std::wstring row(80, L' ');
    DWORD got = 0;
    // If the call fails, got stays 0 and the row comes out empty, so the comparison in the test
    // fails.
    ReadConsoleOutputCharacterW(handle_, row.data(), static_cast<DWORD>(row.size()), COORD{0, 0},
                                &got);
    row.resize(got);
    // For a check mark and " ok" the last non-blank is at index 3, so everything from 4 on goes.
    // In a blank row the search gives npos, and npos + 1 wraps to 0, which empties the string.
    row.erase(row.find_last_not_of(L' ') + 1);
    return row;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  int descriptor_ = -1;
};

TEST(WindowsConsole, ConsoleShowsTheCharactersOfSplitUtf8) {
  for (const Case& c : cases()) {
    // Line breaks and characters wider than one cell would make the cells read back differ from
    // the text.
    if (!c.oneRow) continue;
    // A new buffer for each case starts with its cursor at the top left, where FirstRow reads.
    ScreenBuffer screen;
    if (screen.Descriptor() < 0) GTEST_SKIP() << "no console to write to";
    ASSERT_TRUE(IsTerminal(screen.Descriptor()));
    for (const std::string& piece : c.pieces) {
      EXPECT_TRUE(WriteAll(screen.Descriptor(), piece.data(), piece.size())) << c.what;
    }
    EXPECT_EQ(screen.FirstRow(), win32::Widen(c.whole)) << c.what;
  }
}

// Typed into the console's input as key presses.
void type(HANDLE input, std::wstring_view keys) {
  std::vector<INPUT_RECORD> records;
  for (wchar_t key : keys) {
    // Each key becomes two records, pressed and then released: "ab" gives a down, a up, b down, b
    // up. One wchar_t is one key, which suffices for characters of the basic plane.
    for (BOOL down : {TRUE, FALSE}) {
      INPUT_RECORD record{};
      record.EventType = KEY_EVENT;
      record.Event.KeyEvent.bKeyDown = down;
      record.Event.KeyEvent.wRepeatCount = 1;
      record.Event.KeyEvent.wVirtualKeyCode = key == L'\r' ? VK_RETURN : 0;
      record.Event.KeyEvent.uChar.UnicodeChar = key;
      records.push_back(record);
    }
  }
  DWORD written = 0;
  WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written);
}

TEST(WindowsConsole, HiddenInputIsReadAsUtf8AndTheModeComesBack) {
  AllocConsole();  // fails when the process has a console already
  HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console to read from";
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(input), _O_BINARY);
  ASSERT_GE(descriptor, 0);
  ASSERT_TRUE(IsTerminal(descriptor));
  DWORD before = 0;
  ASSERT_TRUE(GetConsoleMode(input, &before));
  // Drops events that were already waiting, which would otherwise be read ahead of the typed keys.
  FlushConsoleInputBuffer(input);

  ASSERT_TRUE(HideInput(descriptor));
  DWORD during = 0;
  GetConsoleMode(input, &during);
  EXPECT_EQ(during & ENABLE_ECHO_INPUT, 0u);
  // Line input has to stay on: a read then finishes at Enter, and only the echo is gone.
  EXPECT_NE(during & ENABLE_LINE_INPUT, 0u);

  // Typed before the first read, since this same thread does the reading and would otherwise wait
  // for an Enter that never comes.
  type(input, L"gr\u00fc\u00df \u2713\r");
  std::string line;
  char piece[3];  // smaller than a character: the rest waits for the next read
  // The expected line is 12 bytes: 2 for "gr", 2 each for the two umlaut-range letters, 1 for the
  // blank, 3 for the check mark and 2 for the line end. With 3 bytes at a time that takes at least
  // four reads.
  while (line.find('\n') == std::string::npos) {
    const long n = ReadSome(descriptor, piece, sizeof piece);
    ASSERT_GT(n, 0);
    line.append(piece, static_cast<size_t>(n));
  }
  ShowInput();
  EXPECT_EQ(line, "gr\xC3\xBC\xC3\x9F \xE2\x9C\x93\r\n");
  DWORD after = 0;
  GetConsoleMode(input, &after);
  EXPECT_EQ(after, before);
  _close(descriptor);
}

// Standard output on another file for the time of a test.
class StdoutOn {
 public:
  // _dup2 closes what standard output was on, so a duplicate is taken first to have something to
  // return to.
  explicit StdoutOn(int descriptor) : saved_(_dup(kStdoutDescriptor)) {
    _dup2(descriptor, kStdoutDescriptor);
  }
  ~StdoutOn() {
    _dup2(saved_, kStdoutDescriptor);
    _close(saved_);
  }
  StdoutOn(const StdoutOn&) = delete;
  StdoutOn& operator=(const StdoutOn&) = delete;

 private:
  int saved_;
};

TEST(WindowsConsole, ColourOnlyOnAConsoleThatTakesSequences) {
  int ends[2];
  ASSERT_EQ(_pipe(ends, 4096, _O_BINARY), 0);
  {
    // The block puts standard output back before the pipe's ends are closed.
    StdoutOn pipe(ends[1]);
    EXPECT_FALSE(PrepareColorOutput()) << "a pipe";
  }
  _close(ends[0]);
  _close(ends[1]);

  ScreenBuffer screen;
  if (screen.Descriptor() < 0) GTEST_SKIP() << "no console to write to";
  // Only borrowed: the handle still belongs to the screen's descriptor and is not closed here.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(screen.Descriptor()));
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(handle, &mode));
  // Cleared first, so that finding the flag set afterwards proves that PrepareColorOutput set it.
  SetConsoleMode(handle, mode & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING));
  {
    StdoutOn console(screen.Descriptor());
    EXPECT_TRUE(PrepareColorOutput()) << "a console";
  }
  DWORD after = 0;
  GetConsoleMode(handle, &after);
  EXPECT_NE(after & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0u);
  // The flag is masked out on both sides because the mode may have had it at the start. With a
  // mode of 3 before, 7 afterwards passes: the flag 4 is set and the rest is still 3.
  EXPECT_EQ(after & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING),
            mode & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING))
      << "the other modes are kept";
}

}  // namespace
}  // namespace sdk::platform
