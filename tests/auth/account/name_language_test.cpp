// The display name and the language switch over HTTP.
#include <gmock/gmock.h>

#include "appapi/service_fixture.h"
#include "auth/core/sessions.h"
#include "auth/pages/escape.h"

namespace quarn::test {
namespace {

// Posts the rename and language forms over HTTP and checks the status, the redirect target and
// what is left behind: the users row for a name, the cookie for a language. DisplayName starts
// each test with one account and a session issued directly, so a rename needs just the session
// cookie. LanguageSwitch sends no session, because the switch also works signed out.
class DisplayName : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ada_ = account("ada@x.org", "correct horse", "Ada");
    session_ = auth::issue_session(*state_, ada_).value();
  }
  HttpResult rename(std::string_view name, std::vector<std::string> headers) {
    return post_form("/account/name", "display_name=" + pages::url_encode(name),
                     std::move(headers));
  }
  // Without a WHERE this relies on the fixture's account being the one user in the table.
  std::string stored() { return db_.value("SELECT display_name FROM users"); }

  db::UserRow ada_;
  std::string session_;
};

TEST_F(DisplayName, ANameIsStoredTrimmedWhenItHasOneTo120CharactersElseDropped) {
  const std::string umlauts = [] {
    std::string s;
    for (int i = 0; i < 120; ++i) s += "ü";
    return s;
  }();
  struct Case {
    std::string typed;
    std::string stored;  // what the account shows afterwards
  };
  // The rows run in order on one account, so a dropped name shows the value of the row before: 121
  // "y" leave the 120 "x" in place. Inner spaces are kept.
  const Case cases[] = {
      {"  Grace  Hopper \t", "Grace  Hopper"},
      {std::string(120, 'x'), std::string(120, 'x')},
      {std::string(121, 'y'), std::string(120, 'x')},
      {umlauts, umlauts},  // 120 characters in 240 bytes
      {"   ", umlauts},
      {"", umlauts},
  };
  for (const Case& c : cases) {
    HttpResult r = rename(c.typed, {cookie(session_)});
    // A dropped name is answered just like a stored one; only the database tells them apart.
    EXPECT_EQ(r.status, 303) << c.typed;
    EXPECT_EQ(r.header("Location"), "/dashboard") << c.typed;
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(stored(), c.stored) << c.typed;
  }
}

TEST_F(DisplayName, ASignedOutRenameGoesToSignInAndAFormWithoutTheFieldIsRefused) {
  HttpResult r = rename("Mallory", {});
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.header("Location"), "/login");
  // A missing field is refused with 422, unlike an empty one, which redirects.
  EXPECT_EQ(post_form("/account/name", "name=Mallory", {cookie(session_)}).status, 422);
  EXPECT_EQ(stored(), "Ada");
}

class LanguageSwitch : public ServiceTest {
 protected:
  HttpResult switch_to(std::string_view body) {
    return post_form("/prefs/language", std::string(body));
  }
};

TEST_F(LanguageSwitch, TheCookieIsDeOnlyForExactlyDeAndTheTargetMustBeALocalPath) {
  struct Case {
    std::string_view body;
    std::string_view value, location;
  };
  // "+de" decodes to " de" and is not trimmed, so it gives "en". Browsers read "//host" and
  // "/\host" as another site, and a decoded CR LF would start a new header line. A refused target
  // falls back to /dashboard while the language still takes effect.
  const Case cases[] = {
      {"lang=de&to=%2Fscan%2Fabc%3Fx%3D1", "de", "/scan/abc?x=1"},
      {"lang=en&to=%2F", "en", "/"},
      {"lang=DE&to=%2Fdashboard%2Fscans", "en", "/dashboard/scans"},
      {"lang=+de&to=/imprint", "en", "/imprint"},
      {"lang=fr", "en", "/dashboard"},
      {"lang=&to=", "en", "/dashboard"},
      {"lang=de&to=%2F%2Fevil.example%2Fx", "de", "/dashboard"},
      {"lang=de&to=%2F%5Cevil.example", "de", "/dashboard"},
      {"lang=de&to=elsewhere", "de", "/dashboard"},
      {"lang=de&to=https%3A%2F%2Fevil.example", "de", "/dashboard"},
      {"lang=de&to=%2Fa%0D%0ASet-Cookie%3A+x%3D1", "de", "/dashboard"},
      {"lang=de&to=%2Fa%09b", "de", "/dashboard"},
      {"lang=de&to=%2Fa%7Fb", "de", "/dashboard"},
  };
  for (const Case& c : cases) {
    HttpResult r = switch_to(c.body);
    EXPECT_EQ(r.status, 303) << c.body;
    EXPECT_EQ(r.header("Location"), c.location) << c.body;
    // The whole header is compared, attributes included; 31536000 seconds are 365 days.
    EXPECT_EQ(r.header("Set-Cookie"),
              "quarn_lang=" + std::string(c.value) + "; Path=/; Max-Age=31536000; SameSite=Lax")
        << c.body;
    EXPECT_EQ(r.body, "");
  }
  EXPECT_EQ(switch_to("to=%2F").status, 422);
}

TEST_F(LanguageSwitch, TheChosenLanguageCountsOnTheNextPage) {
  HttpResult r = switch_to("lang=de&to=%2Fimprint");
  const std::string set = *r.header("Set-Cookie");
  // Cutting at the first ';' leaves "quarn_lang=de", the pair a browser would send back.
  const std::string value = set.substr(0, set.find(';'));
  EXPECT_THAT(get(*r.header("Location"), {"Cookie: " + value}).body,
              testing::HasSubstr("<title>Impressum — Quarn Trovik</title>"));
}

}  // namespace
}  // namespace quarn::test
