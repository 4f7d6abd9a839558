// GoogleTest and gmock as built by scripts/windows-deps.sh, run under wine
// by scripts/windows-probe.sh: what the Windows unit tests will stand on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libfyaml.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> ScalarsOf(const std::string& text) {
  fy_parse_cfg cfg{};
  cfg.flags = FYPCF_QUIET;
  fy_parser* parser = fy_parser_create(&cfg);
  std::vector<std::string> scalars;
  if (!parser) return scalars;
  fy_parser_set_string(parser, text.data(), text.size());
  while (fy_event* event = fy_parser_parse(parser)) {
    if (event->type == FYET_SCALAR) {
      size_t length = 0;
      const char* value = fy_token_get_text(event->scalar.value, &length);
      scalars.emplace_back(value, length);
    }
    fy_parser_event_free(parser, event);
  }
  if (fy_parser_get_stream_error(parser)) scalars.push_back("<error>");
  fy_parser_destroy(parser);
  return scalars;
}

TEST(WindowsProbe, ParsesYamlScalarsInOrder) {
  struct Case {
    const char* text;
    std::vector<std::string> scalars;
  };
  const Case cases[] = {
      {"a: [1, 2]\nb: \"\\u00fc\"\n", {"a", "1", "2", "b", "\xc3\xbc"}},
      {"- x\n- {y: z}\n", {"x", "y", "z"}},
      {"a: [1,\n", {"a", "1", "<error>"}},
  };
  for (const Case& c : cases)
    EXPECT_THAT(ScalarsOf(c.text), testing::ElementsAreArray(c.scalars)) << c.text;
}

TEST(WindowsProbe, ThreadsShareAMutex) {
  std::mutex mutex;
  long total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        std::lock_guard<std::mutex> lock(mutex);
        ++total;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(total, 40000);
}

// Run alone by the probe script to see that a failure is reported as one.
TEST(WindowsProbe, DISABLED_ReportsAFailure) { EXPECT_EQ(1 + 1, 3); }

}  // namespace
