/*
 * Exercises RenderTemplate with one table of templates and the exact text each must give, and one
 * list of templates that must fail. Each test builds its own small record of text and list fields.
 * The failing cases check only that an error comes back, not how it is worded.
 */
#include "sdk/cli/template.h"

#include <gtest/gtest.h>

namespace sdk::cli {
namespace {

TEST(RenderTemplateTest, FillsFieldsBlocksAndLists) {
  TemplateRecord data{{"Name", std::string("gen")},
                      {"Empty", std::string()},
                      {"Text", std::string("a%v{{x")},
                      {"Flags", std::vector<std::string>{"--a\tx", "-b\ty"}},
                      {"None", std::vector<std::string>{}}};
  struct Case {
    const char* tmpl;
    const char* want;
  } cases[] = {
      {"plain", "plain"},
      {"[{{.Name}}]", "[gen]"},
      {"[{{ .Name }}]", "[gen]"},
      {"{{.Text}}", "a%v{{x"},  // values are never re-read as template
      {"a{{with .Empty}}X{{.}}{{end}}b", "ab"},
      {"a{{with .Name}}<{{.}}>{{end}}b", "a<gen>b"},
      {"{{with .None}}X{{end}}", ""},
      {"{{range .Flags}}* {{.}}\n{{end}}", "* --a\tx\n* -b\ty\n"},
      {"{{with .Flags}}O:\n   {{range .}}{{.}}\n   {{end}}{{end}}\n",
       "O:\n   --a\tx\n   -b\ty\n   \n"},
      {"{{range .None}}X{{end}}end", "end"},
      {"{{.Flags}}", "[--a\tx -b\ty]"},
  };
  for (const auto& c : cases) {
    auto got = RenderTemplate(c.tmpl, data);
    // Stops the test at the first template that fails to render, because the next check reads the
    // result's value.
    ASSERT_TRUE(got.ok()) << c.tmpl << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.tmpl;
  }
}

TEST(RenderTemplateTest, RejectsMalformedTemplatesAndUnknownFields) {
  TemplateRecord data{{"Name", std::string("gen")}, {"Flags", std::vector<std::string>{"x"}}};
  // Both stages are covered: "{{.Name" fails while parsing, "{{.Missing}}" parses and fails at
  // lookup, and "{{.}}" fails because the dot is still the whole record.
  for (const char* tmpl :
       {"{{.Missing}}", "{{with .Name}}x", "x{{end}}", "{{.Name", "{{if .Name}}x{{end}}",
        "{{range .Name}}x{{end}}", "{{with .Name}}{{.Name}}{{end}}", "{{.}}"}) {
    EXPECT_FALSE(RenderTemplate(tmpl, data).ok()) << tmpl;
  }
}

}  // namespace
}  // namespace sdk::cli
