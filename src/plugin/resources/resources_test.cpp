/*
 * Checks that embedded files read back exactly as the source tree holds them, that lookup by path
 * behaves, and that bad data gives the exact error text. Tests of Asset use the built-in table,
 * while those of AssetFrom pass small tables of their own. Entries in such a table only view their
 * bytes, so the vectors behind them must stay alive during the calls. The comparisons read the
 * source tree under VANTLE_SOURCE_DIR at run time.
 */
#include "plugin/resources/resources.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "plugin/i18n/locale.h"

namespace plugin::resources {
namespace {

// Binary mode keeps line endings as stored, which a byte-for-byte comparison needs. A file that
// cannot be opened reads as an empty string, not as an error.
std::string readSourceFile(const std::string& relative) {
  std::ifstream in(std::string(VANTLE_SOURCE_DIR) + "/src/" + relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AssetTest, EveryCatalogueIsEmbeddedWithItsSize) {
  // With distinct locales, equal counts plus a successful lookup for each leave no room for an
  // embedded file that is not a catalogue.
  ASSERT_EQ(EmbeddedFiles().size(), i18n::SUPPORTED_LOCALES.size());
  for (std::string_view locale : i18n::SUPPORTED_LOCALES) {
    const std::string path = "plugin/i18n/resources/" + std::string(locale) + ".all.json";
    SCOPED_TRACE(path);
    auto bytes = Asset(path);
    ASSERT_TRUE(bytes.ok()) << bytes.error().Message();
    // The sizes are fixed numbers: en_US has its own and all other catalogues share one, so
    // editing a catalogue means updating them here.
    EXPECT_EQ(bytes->size(), locale == "en_US" ? 9076u : 6065u);
    // The build embeds what the tree holds, byte for byte.
    EXPECT_EQ(*bytes, readSourceFile(path));
  }
}

// A gzip stream of text at zlib's strongest compression.
std::vector<unsigned char> gzipPacked(const std::string& text) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write the gzip wrapper that the loader insists on.
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound is an upper limit for compressing in one step, so the single Z_FINISH call below can
  // reach the end of the stream; the surplus is cut off afterwards.
  std::vector<unsigned char> out(deflateBound(&zs, static_cast<uLong>(text.size())));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(AssetTest, CompressedStreamsReadLikeTheEmbeddedOnes) {
  // The build stores the catalogues uncompressed inside their gzip streams;
  // the loader must read any gzip stream all the same.
  const std::string text = readSourceFile("plugin/i18n/resources/en_US.all.json");
  const auto packed = gzipPacked(text);
  // Proves the stream is really compressed, as stored blocks would be about as long as the text.
  ASSERT_LT(packed.size(), text.size() / 2);
  const EmbeddedFile files[] = {{"a/packed.json", packed}};
  auto bytes = AssetFrom(files, "a/packed.json");
  ASSERT_TRUE(bytes.ok()) << bytes.error().Message();
  EXPECT_EQ(*bytes, text);
}

TEST(AssetTest, BackslashSeparatorsFindTheSameFile) {
  auto slash = Asset("plugin/i18n/resources/en_US.all.json");
  auto backslash = Asset("plugin\\i18n\\resources\\en_US.all.json");
  ASSERT_TRUE(slash.ok());
  ASSERT_TRUE(backslash.ok()) << backslash.error().Message();
  EXPECT_EQ(*slash, *backslash);
}

TEST(AssetTest, UnknownPathsAreNotFound) {
  // Matching is exact, case included; the message shows the path as given.
  for (std::string path : {"plugin/i18n/resources/en_us.all.json", "en_US.all.json",
                           "plugin\\i18n\\resources\\nl_NL.all.json", ""}) {
    auto r = Asset(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().Message(), "Asset " + path + " not found");
    // AssetFrom names this kind only for a path it cannot find, so a caller can tell a missing
    // file from a damaged one.
    EXPECT_TRUE(r.error().IsNotExist());
  }
}

TEST(AssetTest, DamagedDataIsReportedWithBothPaths) {
  const auto& good = EmbeddedFiles()[1];
  // The entry is picked by position, so this stops the test if the table's order changes.
  ASSERT_EQ(good.path, "plugin/i18n/resources/en_US.all.json");

  // The input runs out before the stream ends, which the loader reports as an unexpected EOF.
  const std::vector<unsigned char> truncated(good.gzip.begin(), good.gzip.begin() + 100);
  std::vector<unsigned char> corrupt(good.gzip.begin(), good.gzip.end());
  // The gzip trailer is four checksum bytes followed by four size bytes, so the sixth byte from
  // the end is the third of the checksum. Flipping all its bits leaves the stated size intact, and
  // only the data check fails.
  corrupt[corrupt.size() - 6] ^= 0xff;  // the checksum in the trailer
  // Four bytes are below the 18 the loader wants before it reads a trailer, and they do not start
  // like a gzip header.
  const std::vector<unsigned char> notGzip = {'[', '{', '}', ']'};

  const EmbeddedFile files[] = {{"a/truncated.json", truncated},
                                {"a/corrupt.json", corrupt},
                                {"a/plain.json", notGzip},
                                {"a/say \"hi\"\tnow.json", notGzip}};
  // The outer message shows the path as given, the inner one the canonical
  // path quoted with escapes.
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {
      {"a\\truncated.json",
       "Asset a\\truncated.json can't read by error: Read \"a/truncated.json\": unexpected EOF"},
      {"a/corrupt.json",
       "Asset a/corrupt.json can't read by error: Read \"a/corrupt.json\": "
       "gzip: incorrect data check"},
      {"a/plain.json",
       "Asset a/plain.json can't read by error: Read \"a/plain.json\": "
       "gzip: incorrect header check"},
      {"a\\say \"hi\"\tnow.json",
       "Asset a\\say \"hi\"\tnow.json can't read by error: Read \"a/say \\\"hi\\\"\\tnow.json\": "
       "gzip: incorrect header check"},
  };
  for (const Case& c : cases) {
    auto r = AssetFrom(files, c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    // The comparison is exact, so it also depends on the wording of zlib's own messages.
    EXPECT_EQ(r.error().Message(), c.message);
  }
}

}  // namespace
}  // namespace plugin::resources
