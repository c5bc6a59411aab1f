/*
 * Checks URL parsing, origin comparison, resolving of relative locations and appending of queries
 * against literal results.
 */
#include "http_client/url.h"

#include <gtest/gtest.h>

namespace quarn::http_client {
namespace {

TEST(Url, OriginsCompareSchemeHostAndEffectivePort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // A missing port counts as the scheme's default, 80 or 443, and host case is ignored. An address
  // and a name for the same machine still differ.
  const Case cases[] = {
      {"http://Example.org/a", "http://example.org:80/b", true},
      {"https://example.org/", "https://example.org:443/x?y", true},
      {"http://example.org/", "https://example.org/", false},
      {"http://example.org:8080/", "http://example.org/", false},
      {"http://127.0.0.1:8465/", "http://localhost:8465/", false},
  };
  for (const auto& c : cases) {
    auto a = parse_url(c.a);
    auto b = parse_url(c.b);
    // Both must have parsed before they are dereferenced below.
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(same_origin(*a, *b), c.same) << c.a << " " << c.b;
  }
}

TEST(Url, SurroundingBlanksAndInnerLineBreaksAreDropped) {
  auto u = parse_url(" \thttp://127.0.0.1:8465/app/\nstatus \r\n");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->text, "http://127.0.0.1:8465/app/status");
  EXPECT_EQ(u->port, 8465);
}

TEST(Url, LocationsResolveAgainstTheCurrentAddressAndQueriesAppend) {
  auto base = parse_url("http://h:1/a/b?q=1");
  ASSERT_TRUE(base);
  EXPECT_EQ(resolve_url(*base, "/x")->text, "http://h:1/x");
  // The relative "c" replaces the last segment "b", and the base's query is dropped.
  EXPECT_EQ(resolve_url(*base, "c")->text, "http://h:1/a/c");
  EXPECT_EQ(resolve_url(*base, "https://o/p")->text, "https://o/p");
  // The query is already encoded and must not be escaped again; '&' joins it to the existing one.
  EXPECT_EQ(append_query(*base, "state=a+b%2F")->text, "http://h:1/a/b?q=1&state=a+b%2F");
  // The new query goes in before the fragment.
  EXPECT_EQ(append_query(*parse_url("http://h/p#f"), "s=1")->text, "http://h/p?s=1#f");
}

}  // namespace
}  // namespace quarn::http_client
