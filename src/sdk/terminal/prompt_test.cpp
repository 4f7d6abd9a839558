/*
 * Runs scripted dialogues and checks the stored value, the returned error and the exact text
 * written. Most tests use string streams, which have no descriptor and therefore behave like a
 * pipe: visible answers are echoed into the output. Some go through `NewUI`, others call `Prompt`
 * directly through the fixture's `ask`. The last group attaches the prompt to a pseudo-terminal to
 * check echo, restoring of the terminal mode and interruption.
 */
#include "sdk/terminal/prompt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sdk/terminal/color.h"
#include "sdk/terminal/ui.h"

namespace sdk::terminal {
namespace {

class PromptTest : public ::testing::Test {
 protected:
  // One test switches colours on; resetting here, which also happens after a failed assertion,
  // keeps escape codes out of the plain texts that other tests compare.
  void TearDown() override { SetColorsEnabledForTesting(false); }

  // Runs one dialogue over the given input with NoLoop unless told otherwise.
  template <class T>
  Status ask(const std::string& input, T* destination, PromptOptions options = noLoop(),
             std::vector<std::string> choices = {}) {
    in.str(input);
    // A previous dialogue may have left the stream in its end-of-input state, and then each read
    // would fail at once despite the new text.
    in.clear();
    out.str("");
    return Prompt("Q", std::move(choices), std::move(options), in, out).Resolve(destination);
  }

  // With looping off, a bad answer returns its own error. With it on, the prompt would ask again,
  // run out of input and report "EOF" instead.
  static PromptOptions noLoop() {
    PromptOptions options;
    options.NoLoop = true;
    return options;
  }

  std::istringstream in;
  std::ostringstream out;
};

// Gives success a visible text, so a failed comparison shows that no error came back.
std::string message(const Status& status) { return status ? status->Message() : "(none)"; }

// In "ja\nyes\n" the second line would be accepted if the question were repeated, so false shows
// that it was not. "yes" without a line break is an incomplete answer and also counts as no.
TEST_F(PromptTest, ConfirmAcceptsYesInAnyCaseAndRejectsOtherWordsWithoutAskingAgain) {
  struct Case {
    std::string input;
    bool want;
  } cases[] = {
      {"YES\n", true}, {"y\n", true},  {"No\n", false},   {"ja\nyes\n", false},
      {"\n", false},   {"yes", false}, {" yes \n", true},
  };
  for (const auto& c : cases) {
    std::istringstream input(c.input);
    std::ostringstream output;
    EXPECT_EQ(NewUI(input, output)->Confirm("Continue?"), c.want) << c.input;
    // First and last occurrence coincide only if the question was not written twice.
    EXPECT_EQ(output.str().find("Continue?"), output.str().rfind("Continue?")) << "asked twice";
  }

  std::istringstream input("ja\n");
  std::ostringstream output;
  NewUI(input, output)->Confirm("Continue?");
  EXPECT_EQ(output.str(), "Continue?> ja\n");
}

// Only a complete, valid answer overrides the fallback; an empty line, the end of input and
// "maybe" all return it.
TEST_F(PromptTest, ConfirmWithDefaultKeepsTheDefaultOnEmptyInvalidOrMissingAnswers) {
  struct Case {
    bool fallback;
    std::string input;
    bool want;
  } cases[] = {
      {true, "\n", true},   {true, "", true},     {true, "maybe\n", true},
      {true, "n\n", false}, {false, "\n", false}, {false, "Y\n", true},
  };
  for (const auto& c : cases) {
    std::istringstream input(c.input);
    std::ostringstream output;
    EXPECT_EQ(NewUI(input, output)->ConfirmWithDefault(c.fallback, "Go?"), c.want) << c.input;
  }
}

// Typed numbers start at 1 while the result is an index from 0, so "2" gives 1. "0" and "x" cover
// the two different error texts, each followed by the full question again.
TEST_F(PromptTest, SelectOneAsksAgainUntilAValidNumber) {
  std::istringstream input("0\nx\n2\n");
  std::ostringstream output;
  EXPECT_EQ(NewUI(input, output)->SelectOne({"a", "b"}, "Pick"), 1);
  const std::string question = "Pick\n1. a\n2. b\nEnter a number> ";
  EXPECT_EQ(output.str(), question + "0\nInvalid selection: input is out of range\n" + question +
                              "x\nInvalid selection: input is not a number\n" + question + "2\n");

  // The same dialogue with colours: bold red around the failure text and bold cyan around the ">"
  // sign, with the reset placed before the line break or the space.
  SetColorsEnabledForTesting(true);
  std::istringstream again("3\n1\n");
  std::ostringstream coloured;
  EXPECT_EQ(NewUI(again, coloured)->SelectOne({"a", "b"}, "Pick"), 0);
  EXPECT_NE(coloured.str().find("\x1b[1;31mInvalid selection: input is out of range\x1b[0m\n"),
            std::string::npos);
  EXPECT_NE(coloured.str().find("Enter a number\x1b[1;36m>\x1b[0m 3\n"), std::string::npos);
}

TEST_F(PromptTest, SelectOneGivesMinusOneOnEmptyAnswerOrEndOfInput) {
  // The last input is a valid number without a line break, which is dropped as a partial answer.
  for (const char* text : {"\n", "", "2"}) {
    std::istringstream input(text);
    std::ostringstream output;
    EXPECT_EQ(NewUI(input, output)->SelectOne({"a", "b"}, "Pick"), -1) << text;
  }
  // The prompt hands back only the chosen text, not its position, so with equal texts the second
  // entry comes back as index 0.
  std::istringstream input("2\n");
  std::ostringstream output;
  EXPECT_EQ(NewUI(input, output)->SelectOne({"same", "same"}, "Pick"), 0);
}

TEST_F(PromptTest, RequiredAnswerIsAskedForAgainAfterAnEmptyLine) {
  std::string name;
  PromptOptions options;
  options.Required = true;
  EXPECT_FALSE(ask("\nfoo\n", &name, options));
  EXPECT_EQ(name, "foo");
  // A required prompt shows no current value, so the question is "Q> " and not "Q ()> ".
  EXPECT_EQ(out.str(), "Q> \nEnter a value.\nQ> foo\n");

  options.NoLoop = true;
  EXPECT_EQ(message(ask("\nfoo\n", &name, options)), "input is empty");

  std::string choice;
  options.NoLoop = false;
  // The choice dialogue has its own message, "Enter a number.", and repeats the whole list after
  // it.
  EXPECT_FALSE(ask("\n2\n", &choice, options, {"a", "b"}));
  EXPECT_EQ(choice, "b");
  EXPECT_EQ(out.str(),
            "Q\n1. a\n2. b\nEnter a number> \nEnter a number.\n"
            "Q\n1. a\n2. b\nEnter a number> 2\n");
}

TEST_F(PromptTest, EndOfInputBeforeTheLineBreakIsAnErrorAndDropsThePartialAnswer) {
  std::string answer = "kept";
  EXPECT_EQ(message(ask("foo", &answer)), "EOF");
  EXPECT_EQ(answer, "kept");
  // No echo and no line break follow the question, because a failed read writes nothing back.
  EXPECT_EQ(out.str(), "Q (kept)> ");

  int number = 7;
  EXPECT_EQ(message(ask("12", &number)), "EOF");
  EXPECT_EQ(number, 7);

  std::istringstream input("partial");
  std::ostringstream output;
  EXPECT_EQ(NewUI(input, output)->Ask("Name"), "");
  // A string stream is no terminal, so hidden input falls back to the ordinary line reader and its
  // partial text is dropped too. On a terminal, characters before the end of input would complete
  // the answer.
  std::istringstream hidden("secret");
  EXPECT_EQ(NewUI(hidden, output)->AskForPassword("Password"), "");
}

// The cases cover a CRLF ending, white space of two and three bytes, multi-byte text inside the
// answer, bytes that are not valid UTF-8, and a percent sign that must not act as a format.
TEST_F(PromptTest, AnswersAreTrimmedAndOtherwiseKeptByteForByte) {
  struct Case {
    std::string input;
    std::string want;
  } cases[] = {
      {"  hello world \r\n", "hello world"},
      {"\t\xc2\xa0x\xe3\x80\x80\n", "x"},  // no-break space, ideographic space
      {" héllo 日本 😀\n", "héllo 日本 😀"},
      {"\xff\xfe raw\n", "\xff\xfe raw"},
      {"100%s\n", "100%s"},
  };
  for (const auto& c : cases) {
    std::istringstream input(c.input);
    std::ostringstream output;
    EXPECT_EQ(NewUI(input, output)->Ask("Name"), c.want);
    EXPECT_EQ(output.str(), "Name> " + c.want + "\n") << "piped answers are echoed";
  }
}

// The spaces are trimmed here because a pipe goes through `readLine`. The single line break in the
// output is the one written after each hidden answer.
TEST_F(PromptTest, PasswordFromAPipeIsReadButNotEchoed) {
  std::istringstream input(" s3cret \n");
  std::ostringstream output;
  EXPECT_EQ(NewUI(input, output)->AskForPassword("Password"), "s3cret");
  EXPECT_EQ(output.str(), "Password> \n");
}

// Each dialogue gets empty input, so the read fails right after the question and the output holds
// nothing else. The returned "EOF" error is therefore ignored. The 200 in a `uint8_t` must appear
// as a number, and a `std::any` holding a bool must get the yes/no hint.
TEST_F(PromptTest, PromptTextShowsTheCurrentValueUnlessHidden) {
  PromptOptions plain;
  PromptOptions required;
  required.Required = true;
  PromptOptions hidden;
  hidden.HideDefault = true;

  bool no = false, yes = true;
  int32_t count = 5;
  uint8_t small = 200;
  std::string empty, text = "a b";
  std::any slot = true;

  struct Case {
    Destination destination;
    PromptOptions options;
    std::string want;
  } cases[] = {
      {&no, plain, "Q [y/N]> "},    {&yes, plain, "Q [Y/n]> "}, {&yes, required, "Q [y/n]> "},
      {&yes, hidden, "Q> "},        {&count, plain, "Q (5)> "}, {&count, required, "Q> "},
      {&small, plain, "Q (200)> "}, {&empty, plain, "Q ()> "},  {&text, plain, "Q (a b)> "},
      {&slot, plain, "Q [Y/n]> "},
  };
  for (auto& c : cases) {
    in.str("");
    in.clear();
    out.str("");
    Prompt("Q", {}, c.options, in, out).Resolve(c.destination);
    EXPECT_EQ(out.str(), c.want);
  }
}

// The cases sit on both sides of the switch between layouts: 123456 has exponent 5 and stays
// plain, 1e6 has exponent 6 and does not; 0.0001 has exponent -4 and stays plain, 0.00001 has -5
// and does not.
TEST_F(PromptTest, FloatingPointDefaultsUseTheShortestForm) {
  struct Case {
    double value;
    std::string want;
  } cases[] = {
      {0, "0"},           {0.1, "0.1"},          {-2.5, "-2.5"},
      {123456, "123456"}, {1e6, "1e+06"},        {0.0001, "0.0001"},
      {0.00001, "1e-05"}, {1.5e300, "1.5e+300"}, {123456789.0, "1.23456789e+08"},
  };
  for (auto& c : cases) {
    double value = c.value;
    EXPECT_FALSE(ask("\n", &value, PromptOptions{}));
    EXPECT_EQ(out.str(), "Q (" + c.want + ")> \n");
  }
  // Fails if the float is widened to double before formatting, since the shortest text would then
  // be longer than "0.1".
  float single = 0.1f;
  ask("\n", &single, PromptOptions{});
  EXPECT_EQ(out.str(), "Q (0.1)> \n");
}

// "b" stands at 2 and 3, and the later position is shown. "z" is not in the list, so the brackets
// are empty, yet an empty answer still keeps it.
TEST_F(PromptTest, ChoiceTextShowsTheLastPositionOfTheCurrentText) {
  std::string current = "b";
  ask("\n", &current, PromptOptions{}, {"a", "b", "b"});
  EXPECT_EQ(out.str(), "Q\n1. a\n2. b\n3. b\nEnter a number (3)> \n");
  current = "z";
  ask("\n", &current, PromptOptions{}, {"a"});
  EXPECT_EQ(out.str(), "Q\n1. a\nEnter a number ()> \n");
  EXPECT_EQ(current, "z");
}

// One row of the conversion table: kind selects the variable's type, and want is either the stored
// value as text or "error: " plus the message.
struct Conversion {
  std::string kind;
  std::string answer;
  std::string want;
};

class ConversionTest : public PromptTest {
 protected:
  // The stored value as text, or the error.
  template <class T>
  std::string run(const std::string& answer) {
    T value{};
    Status status = ask(answer + "\n", &value);
    if (status) return "error: " + status->Message();
    std::ostringstream text;
    // Streams print one-byte integers as characters, so they are widened to int first.
    if constexpr (std::is_same_v<T, int8_t> || std::is_same_v<T, uint8_t>) {
      text << static_cast<int>(value);
    } else if constexpr (std::is_same_v<T, bool>) {
      text << (value ? "true" : "false");
    } else {
      text << value;
    }
    return text.str();
  }
};

// Integer rows test both sides of each limit. 128 for `int8` is out of range because it parses and
// then does not fit, while 9223372036854775808 for `int64` already fails to parse and is "not a
// number". Unsigned kinds refuse even a plus sign. For double, 1e-400 rounds to 0 but 1e400 is
// refused.
TEST_F(ConversionTest, AnswersConvertIntoTheDestinationKind) {
  const std::string notNumber = "error: input is not a number";
  const std::string outOfRange = "error: input is out of range";
  const std::string notFloat = "error: input is not a floating point number";
  Conversion cases[] = {
      {"int8", "127", "127"},
      {"int8", "-128", "-128"},
      {"int8", "128", outOfRange},
      {"int8", "+5", "5"},
      {"int8", "+-5", notNumber},
      {"int8", "1.5", notNumber},
      {"int8", "1 2", notNumber},
      {"int64", "9223372036854775807", "9223372036854775807"},
      {"int64", "-9223372036854775808", "-9223372036854775808"},
      {"int64", "9223372036854775808", notNumber},
      {"long long", "-42", "-42"},
      {"uint16", "65535", "65535"},
      {"uint16", "65536", outOfRange},
      {"uint16", "-1", notNumber},
      {"uint16", "+1", notNumber},
      {"uint64", "18446744073709551615", "18446744073709551615"},
      {"uint64", "18446744073709551616", notNumber},
      {"double", "1.5e3", "1500"},
      {"double", "-.5", "-0.5"},
      {"double", "+2", "2"},
      {"double", "1e-400", "0"},
      {"double", "1e400", notFloat},
      {"double", "inf", notFloat},
      {"double", "nan", notFloat},
      {"double", "0x10", notFloat},
      {"double", "1e", notFloat},
      {"double", "abc", notFloat},
      {"float", "3.5", "3.5"},
      {"float", "1e39", outOfRange},
      {"bool", "Y", "true"},
      {"bool", "No", "false"},
      {"bool", "yep", "error: input must be 'y', 'n', 'yes' or 'no'"},
  };
  // Maps the kind's name to a template argument, which must be known at compile time. A kind
  // missing from this list leaves got empty, so the row fails and is not skipped.
  for (const auto& c : cases) {
    std::string got;
    if (c.kind == "int8") got = run<int8_t>(c.answer);
    if (c.kind == "int64") got = run<int64_t>(c.answer);
    if (c.kind == "long long") got = run<long long>(c.answer);
    if (c.kind == "uint16") got = run<uint16_t>(c.answer);
    if (c.kind == "uint64") got = run<uint64_t>(c.answer);
    if (c.kind == "double") got = run<double>(c.answer);
    if (c.kind == "float") got = run<float>(c.answer);
    if (c.kind == "bool") got = run<bool>(c.answer);
    EXPECT_EQ(got, c.want) << c.kind << " <- " << c.answer;
  }
}

// One dialogue takes a number too large for 16 bits, then a word, then a valid value. The question
// shows 3 each time, which proves that the failed answers did not touch the variable.
TEST_F(PromptTest, FailedConversionLeavesTheVariableAndAsksAgain) {
  int16_t value = 3;
  EXPECT_FALSE(ask("40000\nfour\n4\n", &value, PromptOptions{}));
  EXPECT_EQ(value, 4);
  EXPECT_EQ(out.str(),
            "Q (3)> 40000\nInvalid input: input is out of range\n"
            "Q (3)> four\nInvalid input: input is not a number\nQ (3)> 4\n");

  value = 3;
  EXPECT_EQ(message(ask("four\n", &value)), "input is not a number");
  EXPECT_EQ(value, 3);
}

TEST_F(PromptTest, DynamicSlotIsReadAsItsCurrentContent) {
  std::any slot = 10;
  EXPECT_FALSE(ask("42\n", &slot));
  // An assertion that stops the test, because the `any_cast` below would throw if the answer had
  // changed the content's type.
  ASSERT_EQ(slot.type(), typeid(int));
  EXPECT_EQ(std::any_cast<int>(slot), 42);
  EXPECT_EQ(out.str(), "Q (10)> 42\n");

  EXPECT_EQ(message(ask("x\n", &slot)), "input is not a number");
  EXPECT_EQ(std::any_cast<int>(slot), 42);

  // The explicit `std::string` matters: a bare literal would store a `const char*`, which is not
  // among the supported contents.
  slot = std::string("old");
  EXPECT_FALSE(ask("new\n", &slot));
  EXPECT_EQ(std::any_cast<std::string>(slot), "new");

  slot = false;
  EXPECT_FALSE(ask("yes\n", &slot));
  EXPECT_TRUE(std::any_cast<bool>(slot));
}

// The rejected "ab" is reported with the validator's own text and asked for again; the unchanged
// "()" in the second question shows that it was not stored.
TEST_F(PromptTest, ValidateFuncRunsBeforeConversion) {
  PromptOptions options;
  options.ValidateFunc = [](const std::string& answer) -> Status {
    if (answer.size() < 3) return Error("too short");
    return std::nullopt;
  };
  std::string name;
  EXPECT_FALSE(ask("ab\nabc\n", &name, options));
  EXPECT_EQ(name, "abc");
  EXPECT_EQ(out.str(), "Q ()> ab\nInvalid input: too short\nQ ()> abc\n");

  options.NoLoop = true;
  EXPECT_EQ(message(ask("ab\n", &name, options)), "too short");
}

// Covers null in both forms, types without a kind such as `char` and `long double`, an empty
// `std::any`, one with unsupported content, and a choice into an integer.
TEST_F(PromptTest, UnsupportedDestinationsFailBeforeAsking) {
  std::any empty;
  std::any unknown = std::vector<int>{1};
  int* nowhere = nullptr;
  char letter = 'a';
  long double wide = 0;
  int number = 0;
  struct Case {
    Destination destination;
    std::vector<std::string> choices;
    std::string want;
  } cases[] = {
      {nullptr, {}, "Q (invalid destination: nil)"},
      {nowhere, {}, "Q (invalid destination: nil)"},
      {&letter, {}, "Q (invalid destination: unknown type char*)"},
      {&wide, {}, "Q (invalid destination: unknown type long double*)"},
      {&empty, {}, "Q (invalid destination: pointer to an interface of an unknown type <nil>)"},
      {&unknown,
       {},
       "Q (invalid destination: pointer to an interface of an unknown type "
       "std::vector<int, std::allocator<int> >)"},
      {&number, {"a"}, "Q (unsupported destination type: int32_t*)"},
      {nullptr, {"a"}, "Q (invalid destination: nil)"},
  };
  for (auto& c : cases) {
    // A valid answer is waiting, so the empty output shows that the destination was refused before
    // any question and not because of missing input.
    in.str("1\n");
    in.clear();
    out.str("");
    Status status = Prompt("Q", c.choices, noLoop(), in, out).Resolve(c.destination);
    EXPECT_EQ(message(status), c.want);
    EXPECT_EQ(out.str(), "") << "nothing is asked";
  }
}

// A pseudo-terminal plays the user's terminal.
class TerminalPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `O_NOCTTY` keeps the new terminal from becoming the controlling terminal of the test
    // process.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      GTEST_SKIP() << "no pseudo-terminals here";
    }
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
  }
  // Also runs after a skip or a failed setup, hence the checks for descriptors that were never
  // opened.
  void TearDown() override {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }

  bool echoOn() const {
    struct termios mode;
    return tcgetattr(slave, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
  }

  // Types once the prompt has switched echo off, as a user would.
  void typeWhenQuiet(const std::string& text) {
    // Waits up to 500 times 10 ms, about five seconds. Characters sent while echo is still on
    // would show on the screen and spoil the check for it.
    for (int i = 0; i < 500 && echoOn(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // What the terminal shows: everything the line discipline echoed.
  std::string screen() const {
    int flags = fcntl(master, F_GETFL);
    // Without this flag, the read below would wait for more output once all echoed text was
    // consumed, and the loop would not end.
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    std::string shown;
    char buf[256];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) shown.append(buf, static_cast<size_t>(n));
    fcntl(master, F_SETFL, flags);
    return shown;
  }

  // An unbuffered stream over the terminal's descriptor.
  class fdReader : public std::streambuf {
   public:
    explicit fdReader(int fd) : fd_(fd) {}

   protected:
    // Reads one byte per call and exposes it as the whole buffer, so nothing beyond the answer's
    // line break is taken from the terminal. A failed read counts as the end of input.
    int_type underflow() override {
      if (::read(fd_, &c_, 1) != 1) return traits_type::eof();
      setg(&c_, &c_, &c_ + 1);
      return traits_type::to_int_type(c_);
    }

   private:
    int fd_;
    char c_ = 0;
  };

  int master = -1;
  int slave = -1;
};

TEST_F(TerminalPromptTest, TerminalAnswersAreNotEchoedIntoTheOutput) {
  // The line is typed before the prompt starts; the terminal holds it until the read.
  ASSERT_EQ(write(master, "  typed \n", 9), 9);
  fdReader buf(slave);
  std::istream reader(&buf);
  std::ostringstream out;
  std::string answer;
  // The descriptor is passed explicitly, since it is derived only for `Stdin()`. With it the
  // prompt sees a terminal and leaves the echo to it, so the output ends after the question.
  EXPECT_FALSE(Prompt("Q", {}, PromptOptions{}, reader, out, slave).Resolve(&answer));
  EXPECT_EQ(answer, "typed");
  EXPECT_EQ(out.str(), "Q ()> ");
}

TEST_F(TerminalPromptTest, HiddenInputIsReadWithoutEchoAndTheModeIsRestored) {
  ASSERT_TRUE(echoOn());
  // Typing has to happen in parallel: the prompt blocks this thread while reading, and the typist
  // waits until the prompt has switched echo off.
  std::thread user([this] { typeWhenQuiet(" s3cret \n"); });
  fdReader buf(slave);
  std::istream reader(&buf);
  std::ostringstream out;
  std::string answer;
  PromptOptions options;
  options.HideInput = true;
  options.HideDefault = true;
  Status status = Prompt("Password", {}, options, reader, out, slave).Resolve(&answer);
  user.join();
  EXPECT_FALSE(status);
  EXPECT_EQ(answer, " s3cret ") << "a hidden answer is not trimmed";
  EXPECT_EQ(out.str(), "Password> \n");
  // The output stream alone proves little, since echo comes from the terminal itself; the master
  // side shows what a user would have seen.
  EXPECT_EQ(screen().find("s3cret"), std::string::npos);
  EXPECT_TRUE(echoOn());
}

// The prompt runs in a child process because the interrupt is expected to end it. The parent
// shares the same terminal and can inspect its mode afterwards.
TEST_F(TerminalPromptTest, InterruptDuringHiddenInputRestoresTheTerminalAndExitsWithTwo) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(master);  // so the read cannot hang on a terminal kept open here
    fdReader buf(slave);
    std::istream reader(&buf);
    std::ostringstream out;
    std::string answer;
    PromptOptions options;
    options.HideInput = true;
    Prompt("Password", {}, options, reader, out, slave).Resolve(&answer);
    // Reached only if `Resolve` returns despite the interrupt; 99 then differs from the expected
    // status. `_exit` keeps the child from running the test program's own cleanup.
    _exit(99);
  }
  for (int i = 0; i < 500 && echoOn(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bool quiet = !echoOn();
  // If echo never went off, the child is killed outright so that the `waitpid` below cannot hang.
  // The assertion on quiet comes only after the child has been collected.
  kill(child, quiet ? SIGINT : SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(quiet) << "the child never switched echo off";
  // A normal exit is required: a child ended by the signal itself would have had no chance to
  // restore the terminal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_TRUE(echoOn());
}

}  // namespace
}  // namespace sdk::terminal
