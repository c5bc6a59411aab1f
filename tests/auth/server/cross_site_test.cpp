// Which forms count as sent from another site: the origin of a URL, and the refusal.
#include "auth/server/cross_site.h"

#include <gtest/gtest.h>

namespace quarn::http {
namespace {

TEST(UrlOrigin, SchemeHostAndAPortThatIsNotTheDefault) {
  const struct {
    const char* url;
    // Empty when the text yields no origin: the literal "null", a scheme such as ftp, a missing
    // host, a port with a letter in it, or a space or control byte in the host.
    std::optional<std::string> origin;
  } cases[] = {
      {"https://accounts.example", "https://accounts.example"},
      {"HTTPS://Accounts.Example:443/login?x=1#y", "https://accounts.example"},
      {"http://127.0.0.1:8465/dashboard", "http://127.0.0.1:8465"},
      {"http://127.0.0.1:80", "http://127.0.0.1"},
      {"https://example.org:8443", "https://example.org:8443"},
      {"http://user:pw@example.org/a", "http://example.org"},
      {"http://[::1]:8465/x", "http://[::1]:8465"},
      {"http://[::1]/x", "http://[::1]"},
      {"null", std::nullopt},
      {"", std::nullopt},
      {"ftp://example.org", std::nullopt},
      {"https://", std::nullopt},
      {"https://example.org:44x3", std::nullopt},
      {"/relative/path", std::nullopt},
      {"https://exa mple.org/", std::nullopt},
      {"HTTPS://Quarn-Tr /x:443", std::nullopt},
      {"http://a\tb:80", std::nullopt},
      {"http://example.org\x7f/", std::nullopt},
      {"http://[::1TT9S://Quarn-Trovik.app:443", std::nullopt},
      {"http://[::1/x", std::nullopt},
      {"http://::1]:80/x", std::nullopt},
      {"http://[]:80/x", std::nullopt},
      {"HTTPS://Quarn-Trovik.app:http://[::1]:8080/x", std::nullopt},
      {"http://a:b:80/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(server::url_origin(c.url), c.origin) << c.url;
}

// A request with none of the three headers passes, since a client that is not a browser sends
// none. A cross-site Sec-Fetch-Site refuses even beside a matching Origin, and a foreign Origin
// refuses even beside a matching Referer.
TEST(CrossSiteForm, RefusedWhenABrowserSaysItComesFromElsewhere) {
  // Written as a bare origin, without slash or default port, because the headers' URLs are
  // compared in that form: an Origin ending in ":443" still matches it.
  const std::string site = "https://accounts.example";
  const struct {
    const char* what;
    Headers headers;
    bool refused;
  } cases[] = {
      {"no header at all (not a browser)", {}, false},
      {"same origin", {{"Origin", "https://accounts.example"}}, false},
      {"same origin, default port written", {{"Origin", "https://accounts.example:443"}}, false},
      {"same-origin fetch", {{"Sec-Fetch-Site", "same-origin"}}, false},
      {"a page of this site as referer",
       {{"Referer", "https://accounts.example/login?x=1"}},
       false},
      {"another origin", {{"Origin", "https://evil.example"}}, true},
      {"another scheme", {{"Origin", "http://accounts.example"}}, true},
      {"another port", {{"Origin", "https://accounts.example:8443"}}, true},
      {"an opaque origin", {{"Origin", "null"}}, true},
      {"another site as referer", {{"Referer", "https://evil.example/accounts.example"}}, true},
      {"a referer that names no origin", {{"Referer", "about:blank"}}, true},
      {"Origin decides over Referer",
       {{"Origin", "https://evil.example"}, {"Referer", "https://accounts.example/"}},
       true},
      {"cross-site fetch", {{"Sec-Fetch-Site", "cross-site"}}, true},
      {"cross-site fetch with our origin",
       {{"Sec-Fetch-Site", "Cross-Site"}, {"Origin", "https://accounts.example"}},
       true},
  };
  for (const auto& c : cases) {
    std::optional<Response> refusal = server::refuse_cross_site_form(site, c.headers);
    // Past this check a present refusal is an expected one, so the accepted rows can simply be
    // skipped below.
    ASSERT_EQ(refusal.has_value(), c.refused) << c.what;
    if (!refusal) continue;
    EXPECT_EQ(refusal->status, 403) << c.what;
    EXPECT_EQ(refusal->headers.first("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(refusal->body, "This form was sent from another website, so it was not accepted.");
  }
}

}  // namespace
}  // namespace quarn::http
