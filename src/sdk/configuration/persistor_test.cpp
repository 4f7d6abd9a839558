#include "sdk/configuration/persistor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "sdk/configuration/testing.h"

namespace sdk::configuration {
namespace {

using nlohmann::ordered_json;
using sdk::testing::ModeOf;
using sdk::testing::ReadText;
using sdk::testing::ScopedTempDir;
using sdk::testing::WriteText;

TEST(DiskPersistor, SaveCreatesDirectoryAndWritesIndentedJSON) {
  ::umask(022);
  ScopedTempDir tmp;
  DiskPersistor p(tmp / "a/b/config.json");
  ordered_json data = ordered_json::object();
  data["Zeta"] = "z";
  data["Alpha"] = 1;
  data["Unset"] = nullptr;
  data["Empty"] = ordered_json::array();
  data["Nested"] = {{"k", true}};
  data["NoMembers"] = ordered_json::object();

  ASSERT_FALSE(p.Save(data));
  EXPECT_EQ(ReadText(tmp / "a/b/config.json"),
            "{\n"
            "  \"Zeta\": \"z\",\n"
            "  \"Alpha\": 1,\n"
            "  \"Unset\": null,\n"
            "  \"Empty\": [],\n"
            "  \"Nested\": {\n"
            "    \"k\": true\n"
            "  },\n"
            "  \"NoMembers\": {}\n"
            "}");
  EXPECT_EQ(ModeOf(tmp / "a"), 0700u);
  EXPECT_EQ(ModeOf(tmp / "a/b"), 0700u);
  EXPECT_EQ(ModeOf(tmp / "a/b/config.json"), 0600u);

  ordered_json back;
  ASSERT_FALSE(p.Load(back));
  EXPECT_EQ(back, data);
}

TEST(DiskPersistor, LoadErrorsTellMissingFromInvalid) {
  ScopedTempDir tmp;
  ordered_json data = {{"kept", 1}};

  auto missing = DiskPersistor(tmp / "none.json").Load(data);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->IsNotExist());

  WriteText(tmp / "bad.json", "{\"a\": ");
  auto invalid = DiskPersistor(tmp / "bad.json").Load(data);
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->GetKind(), Error::Kind::Malformed);
  EXPECT_NE(invalid->Message().find("bad.json"), std::string::npos);
  EXPECT_EQ(data, (ordered_json{{"kept", 1}}));

  // Nothing but white space is told apart: such a file holds nothing to lose.
  WriteText(tmp / "blank.json", " \r\n\t");
  auto blank = DiskPersistor(tmp / "blank.json").Load(data);
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->GetKind(), Error::Kind::Empty);
  EXPECT_NE(blank->Message().find("blank.json"), std::string::npos);
}

TEST(DiskPersistor, SaveFailureKeepsOldContent) {
  ScopedTempDir tmp;
  // The parent "directory" is a file: nothing can be created below it.
  WriteText(tmp / "notadir", "precious");
  auto err = DiskPersistor(tmp / "notadir/config.json").Save(ordered_json::object());
  ASSERT_TRUE(err);
  EXPECT_EQ(ReadText(tmp / "notadir"), "precious");
}

}  // namespace
}  // namespace sdk::configuration
