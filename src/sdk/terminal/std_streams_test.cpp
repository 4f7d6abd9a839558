#include "sdk/terminal/std_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "sdk/terminal/ui.h"

namespace sdk::terminal {
namespace {

// Each case runs in a fresh process (the test binary run again), so the
// streams are built there for the first time, and what the process wrote
// to descriptors 1 and 2 (both led to its error output) is compared whole,
// after it has exited.
class StdStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override { ::testing::FLAGS_gtest_death_test_style = "threadsafe"; }
};

[[noreturn]] void runJoined(const std::function<void()>& body) {
  std::fflush(stdout);  // the test runner's own text stays where it was going
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  body();
  std::exit(0);
}

const char* lateText = nullptr;
void writeLate() { Stdout() << lateText; }

TEST_F(StdStreamsTest, OutputAndErrorKeepTheirOrderAndNothingIsLostAtExit) {
  struct Case {
    const char* name;
    std::function<void()> body;
    const char* want;  // the whole output, as an extended regular expression
  };
  const Case cases[] = {
      {"error after unflushed output",
       [] {
         Stdout() << "one\n";
         Stderr() << "two\n";
         Stdout() << "three";
         Stderr() << "four\n";
         Stdout() << "five";
       },
       "^one\ntwo\nthreefour\nfive$"},
      {"single characters, a large piece and a direct write",
       [] {
         Stdout().put('a');
         Stdout() << std::string(20000, 'b');
         Stdout().put('c');
         WriteStdout("d");
         Stdout() << 'e' << 42 << std::endl;
         Stdout() << "f";
       },
       "^ab{20000}cde42\nf$"},
      {"written after the exit flush",
       [] {
         lateText = "late";
         std::atexit(writeLate);  // before the streams exist: runs after their flush
         Stdout() << "early ";
       },
       "^early late$"},
      {"direct write before any stream", [] { WriteStdout("only"); }, "^only$"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(runJoined(c.body), ::testing::ExitedWithCode(0), c.want) << c.name;
  }
}

// A pipe as descriptor 0 holding the text, and one as descriptor 1 whose
// reading end is returned, not blocking.
int pipeStandardDescriptors(const std::string& input) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) std::exit(10);
  if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    std::exit(11);
  }
  ::close(in[1]);
  ::dup2(in[0], STDIN_FILENO);
  ::dup2(out[1], STDOUT_FILENO);
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  return out[0];
}

std::string drain(int fd) {
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

// Reports on the error output what descriptor 1 showed at each point.
[[noreturn]] void readAfterWriting() {
  int shown = pipeStandardDescriptors("answer\nrest of it\nmore\n");
  Stdout() << "Question? ";
  char c = 0;
  Stdin().get(c);
  // Taken before anything goes to the error output, which flushes as well.
  std::string beforeAnswer = drain(shown);
  Stderr() << "[" << beforeAnswer << "|" << c << "]";
  auto ui = NewStdUI();
  std::string answer = ui->Ask("Name");
  std::string prompted = drain(shown);
  Stderr() << "[" << prompted << "|" << answer << "]";
  std::string rest;
  std::getline(Stdin(), rest);
  Stderr() << "[" << rest << "]";
  std::exit(0);
}

TEST_F(StdStreamsTest, ReadingShowsWhatWasWrittenFirstAndInputContinuesAfterAPrompt) {
  EXPECT_EXIT(readAfterWriting(), ::testing::ExitedWithCode(0),
              "^\\[Question\\? \\|a\\]\\[Name> nswer\n\\|nswer\\]\\[rest of it\\]$");
}

TEST_F(StdStreamsTest, StandardUIUsesTheStandardStreams) {
  auto ui = NewStdUI();
  EXPECT_EQ(&ui->Writer(), &Stdout());
}

// The standard UI reads a password from a terminal on descriptor 0 without
// echo, as it does only when it knows its input is that terminal.
TEST(StdStreamsTerminalTest, PasswordFromTheTerminalOnStandardInputIsNotEchoed) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminals here";
  }
  int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  int answerPipe[2];
  ASSERT_EQ(::pipe(answerPipe), 0);
  auto echoOn = [slave] {
    struct termios mode;
    return tcgetattr(slave, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
  };
  ASSERT_TRUE(echoOn());

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(master);
    ::close(answerPipe[0]);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    std::string answer = NewStdUI()->AskForPassword("Password");
    ssize_t n = ::write(answerPipe[1], answer.data(), answer.size());
    _exit(n == static_cast<ssize_t>(answer.size()) ? 0 : 9);
  }
  ::close(answerPipe[1]);
  for (int i = 0; i < 500 && echoOn(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bool quiet = !echoOn();
  const std::string typed = "s3cret\n";
  if (quiet) {
    EXPECT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  } else {
    kill(child, SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(quiet) << "echo was never switched off: the input was not taken for a terminal";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::string answer = drain(answerPipe[0]);
  ::close(answerPipe[0]);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  std::string screen = drain(master);
  EXPECT_EQ(answer, "s3cret");
  EXPECT_NE(screen.find("Password"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("s3cret"), std::string::npos) << screen;
  EXPECT_TRUE(echoOn());
  ::close(slave);
  ::close(master);
}

// On a terminal each finished line shows at once, as with C's stdout, so a
// line written before a slow step is on the screen while it runs.
[[noreturn]] void writeLineToATerminal() {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::exit(0);
  int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) std::exit(10);
  ::dup2(slave, STDOUT_FILENO);
  Stdout() << "Getting apps...\n";
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  std::string screen = drain(master);
  std::exit(screen.find("Getting apps...") == std::string::npos ? 1 : 0);
}

TEST_F(StdStreamsTest, LinesShowAtOnceOnATerminal) {
  EXPECT_EXIT(writeLineToATerminal(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace sdk::terminal
