/*
 * Checks filling and rejection separately: accepted texts are parsed and filled, and malformed
 * ones must fail in Parse, before there is a Template to fill.
 */
#include "plugin/i18n/template.h"

#include <gtest/gtest.h>

namespace plugin::i18n {
namespace {

TEST(TemplateTest, FillsNamedPlaceholders) {
  struct Case {
    std::string text;
    Values values;
    std::string want;
  };
  // Only "{{" starts a placeholder, so single braces and a lone "}}" stay literal.
  const Case cases[] = {
      {"plain text, 100% {not a placeholder}", {}, "plain text, 100% {not a placeholder}"},
      {"Use '{{.COMMAND}}' to log in.", {{"COMMAND", "nb login"}}, "Use 'nb login' to log in."},
      {"Use '{{.COMMAND}}' to log in.", {{"Command", "nb login"}}, "Use '<no value>' to log in."},
      {"{{.A}}{{.B}}-{{.A}}", {{"A", "x"}, {"B", "y"}}, "xy-x"},
      {"{{.Name_2}}", {{"Name_2", "v"}}, "v"},
      // Values are inserted as they are, never read as templates or formats.
      {"[{{.V}}]", {{"V", "{{.V}} %s %v"}}, "[{{.V}} %s %v]"},
      {"a }} b", {}, "a }} b"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    auto t = Template::Parse(c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().Message();
    EXPECT_EQ(t->Fill(c.values), c.want) << c.text;
  }
}

TEST(TemplateTest, RejectsAnythingButNamedPlaceholders) {
  // "{{ .A }}" fails because the action begins with a blank instead of the dot, and "{{.A.B}}"
  // because a name cannot contain a dot. In the last text the valid {{.A}} does not hide the
  // unclosed action after it.
  for (const char* text : {"{{.A", "a {{", "{{}}", "{{.}}", "{{A}}", "{{ .A }}", "{{.A.B}}",
                           "{{.1A}}", "{{.A-B}}", "{{printf \"%s\" .A}}", "ok {{.A}} then {{.B"}) {
    auto t = Template::Parse(text);
    EXPECT_FALSE(t.ok()) << text;
    if (!t.ok()) {
      // The message must quote the whole text, not just the faulty action, so that the entry can
      // be found in a catalogue.
      EXPECT_NE(t.error().Message().find(text), std::string::npos) << t.error().Message();
    }
  }
}

}  // namespace
}  // namespace plugin::i18n
