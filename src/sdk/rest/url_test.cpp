/*
 * Checks reference resolution, origin comparison, escaping and query merging through the public
 * functions, mostly with tables of literal inputs and results. ResolveReference and AddQuery
 * return a Result, so the tests assert ok() before reading the value.
 */
#include "sdk/rest/url.h"

#include <gtest/gtest.h>

namespace sdk::rest {
namespace {

TEST(URLResolve, ReferencesAgainstABase) {
  const std::string base = "http://a/b/c/d;p?q";
  struct Case {
    const char* reference;
    const char* want;
  };
  // The base path merges as "/b/c/" plus the reference, so "../../../g" climbs once more than
  // there are segments and still ends at "/g". "#s" gives the base back, because the fragment is
  // dropped.
  const Case cases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g/"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"", "http://a/b/c/d;p?q"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"g/../h", "http://a/b/c/h"},
      {"https://other:8443/x?y=1", "https://other:8443/x?y=1"},
      {"/with space/é", "http://a/with%20space/%C3%A9"},
  };
  for (const auto& c : cases) {
    auto got = ResolveReference(base, c.reference);
    ASSERT_TRUE(got.ok()) << c.reference << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.reference;
  }
}

// Three separate refusals: a port that is not digits, control characters in the reference, and a
// base that parses but has no scheme.
TEST(URLResolve, RefusesWhatIsNoURL) {
  EXPECT_FALSE(ResolveReference("http://a/b", "http://h:port/").ok());
  EXPECT_FALSE(ResolveReference("http://a/b", "/x\r\nInjected: 1").ok());
  EXPECT_FALSE(ResolveReference("relative/base", "g").ok());
}

TEST(URLOrigin, SchemeHostAndPortDecide) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The false rows place "h" where a plain text comparison could be misled: as a host prefix, as
  // user info and inside a query. Two empty texts do not match either, since neither has an
  // origin.
  const Case cases[] = {
      {"https://api.example.test/v1", "https://API.example.test:443/jobs/1", true},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/download?x=1", true},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/", false},
      {"https://h/", "http://h/", false},
      {"https://h/", "https://h.evil.test/", false},
      {"https://h/", "https://h@evil.test/", false},
      {"https://h/", "https://evil.test/?https://h/", false},
      {"https://h/", "ftp://h/", false},
      {"https://h/", "not a url", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameOrigin(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }
}

TEST(URLEscape, PathSegmentsCannotLeaveTheirPlace) {
  EXPECT_EQ(PathEscape("petstore"), "petstore");
  EXPECT_EQ(PathEscape("My_SDK-1.0~x"), "My_SDK-1.0~x");
  EXPECT_EQ(PathEscape("../../admin"), "..%2F..%2Fadmin");
  EXPECT_EQ(PathEscape(".."), "%2E%2E");
  EXPECT_EQ(PathEscape("."), "%2E");
  EXPECT_EQ(PathEscape("a b?c#d%e"), "a%20b%3Fc%23d%25e");
}

TEST(URLEscape, QueryComponents) {
  EXPECT_EQ(QueryEscape("a b&c=d%e/f"), "a+b%26c%3Dd%25e%2Ff");
  EXPECT_EQ(QueryUnescape("a+b%26c%3Dd%25e%2Ff"), "a b&c=d%e/f");
  // An escape that is cut short or has non-hex digits comes back unchanged, not as an error.
  EXPECT_EQ(QueryUnescape("100%"), "100%");
  EXPECT_EQ(QueryUnescape("%zz"), "%zz");
}

TEST(URLQuery, AddsSortsAndKeepsTheURLsOwnParameters) {
  // The key "b" is in both places: the URL's "0" must precede the added "2", while the keys
  // themselves are sorted.
  auto got = AddQuery("http://h:1/p/x?c=3&b=0", {{"b", "2"}, {"a", "1"}});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "http://h:1/p/x?a=1&b=0&b=2&c=3");

  got = AddQuery("http://h/p", {{"q", "x&y=z%"}});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "http://h/p?q=x%26y%3Dz%25");

  EXPECT_FALSE(AddQuery("http://h:abc/p", {{"a", "1"}}).ok());
}

}  // namespace
}  // namespace sdk::rest
