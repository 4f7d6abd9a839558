/*
 * Checks the exact bytes the colour functions produce, which sequences Decolorize strips, and how
 * the environment and the terminal settle the colour decision. That decision is process-wide
 * state, so tests set it through SetColorsEnabledForTesting or InitColorDecision before relying on
 * it, and the fixture switches it off after each test.
 */
#include "sdk/terminal/color.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace sdk::terminal {
namespace {

class ColorTest : public ::testing::Test {
 protected:
  void TearDown() override { SetColorsEnabledForTesting(false); }
};

TEST_F(ColorTest, ColouringFormWrapsEveryFunctionWithWeightAndCode) {
  SetColorsEnabledForTesting(true);
  // The table is built by calling the functions, so colour must be switched on before it;
  // otherwise the got fields would hold plain text.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {Colorize("x", 34), "\x1b[0;34mx\x1b[0m"},
      {ColorizeBold("url", 34), "\x1b[1;34murl\x1b[0m"},
      {HeaderColor("Name"), "\x1b[1;38mName\x1b[0m"},
      {CommandColor("nb login"), "\x1b[1;33mnb login\x1b[0m"},
      {FailureColor("FAILED"), "\x1b[1;31mFAILED\x1b[0m"},
      {SuccessColor("OK"), "\x1b[1;32mOK\x1b[0m"},
      {PromptColor(">"), "\x1b[1;36m>\x1b[0m"},
      {TableContentHeaderColor("app"), "\x1b[1;36mapp\x1b[0m"},
      {WarningColor("careful"), "\x1b[1;35mcareful\x1b[0m"},
      {Colorize("", 31), "\x1b[0;31m\x1b[0m"},
      {Colorize("100%s", 37), "\x1b[0;37m100%s\x1b[0m"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(ColorTest, IdentityFormReturnsTextUnchanged) {
  SetColorsEnabledForTesting(false);
  EXPECT_EQ(Colorize("x", 34), "x");
  // With colour off, sequences already in the text pass through too; the functions add nothing and
  // strip nothing.
  EXPECT_EQ(ColorizeBold("a\x1b[1;34mb\x1b[0m", 38), "a\x1b[1;34mb\x1b[0m");
  EXPECT_EQ(FailureColor("FAILED"), "FAILED");
  EXPECT_EQ(WarningColor(""), "");
}

TEST_F(ColorTest, DecolorizeRemovesOnlyWhatThePatternMatches) {
  // When a sequence does not match, only its ESC is copied and the scan resumes at the next
  // character. That is why a stray ESC survives while the real sequence right after it is still
  // removed.
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"\x1b[1;38mName\x1b[0m", "Name"},
      {"\x1b[mplain\x1b[K", "plain"},
      {"a\x1b[12;34|b", "ab"},
      {"\x1b[100m", "\x1b[100m"},      // three digits
      {"\x1b[1;100m", "\x1b[1;100m"},  // three digits after the separator
      {"\x1b[1;m", "\x1b[1;m"},        // separator without digits
      {"\x1b[;1m", "\x1b[;1m"},        // separator without leading digits
      {"\x1b[1x", "\x1b[1x"},          // wrong final character
      {"\x1b(1m", "\x1b(1m"},          // no bracket
      {"\x1b", "\x1b"},                // cut short
      {"\x1b[12", "\x1b[12"},          // cut short
      {"\x1b\x1b[0mz", "\x1bz"},       // a stray ESC before a real sequence
      {"x\x1b[0;34my\x1b[0m\x1b[1;31mz", "xyz"},
      {"ünï\x1b[1mcode✓", "ünïcode✓"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Decolorize(c.in), c.want) << "input: " << c.in;
}

TEST_F(ColorTest, DecolorizeIgnoresTheColourDecision) {
  SetColorsEnabledForTesting(false);
  EXPECT_EQ(Decolorize("\x1b[1;32mOK\x1b[0m"), "OK");
}

// The decision reads the environment once; afterwards the environment no
// longer matters.
TEST_F(ColorTest, DecisionFollowsNimbraColorExactly) {
  const char* saved = getenv("NIMBRA_COLOR");
  // Copied at once, because the setenv calls below may invalidate the pointer that getenv
  // returned.
  std::string savedValue = saved ? saved : "";
  // Taken from the real standard output, so the expectations hold both in a terminal and with
  // redirected output.
  bool tty = isatty(STDOUT_FILENO) == 1;

  // Only the exact texts "false" and "true" decide by themselves. Other case, a trailing blank, an
  // empty value or an unset variable falls back to the terminal check.
  struct Case {
    const char* value;  // null: unset
    bool want;
  } cases[] = {
      {"false", false}, {"true", true}, {"True", tty}, {"TRUE", tty},
      {"", tty},        {nullptr, tty}, {"1", tty},    {"false ", tty},
  };
  for (const auto& c : cases) {
    if (c.value) {
      setenv("NIMBRA_COLOR", c.value, 1);
    } else {
      unsetenv("NIMBRA_COLOR");
    }
    InitColorDecision();
    EXPECT_EQ(ColorsEnabled(), c.want) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(TerminalSupportsColors(), tty);
    EXPECT_EQ(SuccessColor("OK"), c.want ? "\x1b[1;32mOK\x1b[0m" : "OK");
  }

  setenv("NIMBRA_COLOR", "true", 1);
  InitColorDecision();
  // InitColorDecision is not called again after this change, so the earlier "true" must still
  // hold.
  setenv("NIMBRA_COLOR", "false", 1);
  EXPECT_TRUE(ColorsEnabled());

  // A variable that was unset before is removed again rather than left as an empty string, so
  // later code in the process finds the environment as it was.
  if (saved) {
    setenv("NIMBRA_COLOR", savedValue.c_str(), 1);
  } else {
    unsetenv("NIMBRA_COLOR");
  }
}

}  // namespace
}  // namespace sdk::terminal
