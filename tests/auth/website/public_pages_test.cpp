// The landing page and the legal pages over HTTP: who is signed in, the page language, and the
// operator's details from the configuration.
#include <gmock/gmock.h>

#include "appapi/service_fixture.h"
#include "auth/core/sessions.h"

namespace quarn::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The page's body: the style sheet in the head holds quotes and words of its own.
std::string body_of(const HttpResult& r) {
  // Without a <body> tag the result is empty. Absence checks hold on an empty text too, so the
  // tests also look for a fragment that must be present in the same body.
  std::size_t at = r.body.find("<body>");
  return at == std::string::npos ? "" : r.body.substr(at);
}

// The reading column of a legal page without its footer links.
std::string prose_of(const HttpResult& r) {
  std::size_t from = r.body.find(R"(<div class="prose">)");
  // The search begins at the column, so a legal block earlier in the page is not taken for the
  // footer. If the column is missing, from is npos, a find that starts there finds nothing, and
  // the check below covers both cases.
  std::size_t to = r.body.find(R"(<div class="legal")", from);
  if (from == std::string::npos || to == std::string::npos) return "";
  // The opening tag is stepped over, so the prose begins with the page's heading; the starts_with
  // check on the heading relies on this.
  from += std::string_view(R"(<div class="prose">)").size();
  return r.body.substr(from, to - from);
}

std::string title_of(const HttpResult& r) {
  std::size_t from = r.body.find("<title>");
  std::size_t to = r.body.find("</title>");
  if (from == std::string::npos || to == std::string::npos) return "";
  // 7 is the length of "<title>". For "<title>Hi</title>" from is 0 and to is 9, so the text
  // starts at 7 and is 9 - 0 - 7 = 2 characters long.
  return r.body.substr(from + 7, to - from - 7);
}

class Landing : public ServiceTest {};

TEST_F(Landing, AVisitorSeesTheSignInLinksAndTheDownloadButtons) {
  HttpResult r = get("/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(title_of(r), "Quarn Trovik — find the files that slow your project down");
  const std::string body = body_of(r);
  // The fragment runs on to </nav>, so anything added to the bar after the sign-in link fails here
  // as well.
  EXPECT_THAT(
      body,
      HasSubstr(
          R"(style="border:none">Download</a><a class="signin" href="/login">Sign in</a></div></nav>)"));
  EXPECT_THAT(
      body,
      HasSubstr(
          R"(<a class="btn fill" href="/download">Download for Windows</a><a class="btn ghost" href="/login">Sign in</a></div>)"));
  EXPECT_THAT(body, Not(HasSubstr("/logout")));
  EXPECT_THAT(body, Not(HasSubstr(R"(class="who")")));
}

// The name holds markup, so its escaping shows twice: in the full name and in the initials. The
// words "<b>Ada</b>" and "Lovelace" begin with "<" and "L", which the page has to write as
// "&lt;L".
TEST_F(Landing, ASignedInUserSeesTheirInitialsNameDashboardAndSignOutEscaped) {
  db::UserRow ada = account("ada@x.org", "correct horse", "<b>Ada</b> Lovelace");
  const std::string token = auth::issue_session(*state_, ada).value();
  const std::string body = body_of(get("/", {cookie(token)}));
  EXPECT_THAT(
      body,
      HasSubstr(
          R"(<div class="who"><span class="av">&lt;L</span><span class="nm">&lt;b&gt;Ada&lt;/b&gt; Lovelace</span>)"
          R"(<a class="signin" href="/dashboard">Dashboard</a><form class="lf" method="post" action="/logout">)"
          R"(<button class="out" type="submit">Sign out</button></form></div></div></nav>)"));
  // The hero keeps only the download button; no "Sign in" link with the signin look remains.
  EXPECT_THAT(body, HasSubstr(R"(Download for Windows</a></div><div class="shot">)"));
  // Only the bar's link has the class signin; the visitor's hero link has "btn ghost", and the
  // check above rules that one out by having the shot follow the download button directly.
  EXPECT_THAT(body, Not(HasSubstr(R"(class="signin" href="/login")")));
  EXPECT_THAT(body, Not(HasSubstr("<b>Ada</b>")));

  // An expired or unknown session is a visitor again, never a redirect.
  at(kStart + auth::kSessionSeconds + 1);
  HttpResult expired = get("/", {cookie(token)});
  EXPECT_EQ(expired.status, 200);
  // The whole page is compared with one fetched without a cookie, at the same clock time, so any
  // trace of the ended session shows. This holds only while the landing page contains nothing that
  // differs from one request to the next.
  EXPECT_EQ(expired.body, get("/").body);
}

TEST_F(Landing, ThePageIsEnglishWhateverTheLanguageCookieAndItsListTextsAreEscaped) {
  const std::string english = get("/").body;
  // The legal pages below do follow this cookie; the landing page must give the same bytes with it
  // as without.
  EXPECT_EQ(get("/", {"Cookie: quarn_lang=de"}).body, english);
  // If the tag were missing, find would give npos and substr would throw std::out_of_range, which
  // fails the test.
  const std::string body = english.substr(english.find("<body>"));
  for (std::string_view escaped :
       {"express&#39;s 485", "today&#39;s rules", "today&#39;s yardstick", "colleagues&#39; names",
        "a file&#39;s parts", "project&#39;s history"}) {
    EXPECT_THAT(body, HasSubstr(escaped));
  }
  // This covers the markup as well as the texts: an attribute in single quotes or an inline script
  // with an apostrophe in the body would fail too. The head is cut off above, as its style sheet
  // may hold them.
  EXPECT_EQ(body.find('\''), std::string::npos) << "an apostrophe left unescaped";
  EXPECT_THAT(body,
              HasSubstr(R"(<h3>It reads behaviour, not style</h3><span class="ix">01</span>)"));
  EXPECT_THAT(body, HasSubstr(R"(<h3>Nothing is uploaded</h3><span class="ix">06</span>)"));
  // The first piece needs the ~ delimiter because its text contains )" after var(--high, which
  // would end a plain raw string there. The second piece has no such sequence; both are joined
  // into one literal.
  EXPECT_THAT(
      body,
      HasSubstr(
          R"~(<tr><td class="p"><span class="dir">lib/</span>utils.js</td><td class="s" style="color:var(--high)">60.9</td>)~"
          R"(<td class="l">high</td><td class="n">107</td><td class="n">52%</td><td class="n hide">14</td><td class="n hide">14</td></tr>)"));
  EXPECT_THAT(
      body,
      HasSubstr(
          R"(<span class="mono">Quarn Trovik</span><div class="legal" style="margin-top:40px"><a href="/imprint">Imprint</a><a href="/privacy">Privacy</a><a href="/terms">Terms</a></div></div></footer></body>)"));
}

constexpr std::string_view kTodoEn = "<b>This page is not finished.</b>";
constexpr std::string_view kTodoDe = "<b>Diese Seite ist noch nicht fertig.</b>";
// It reaches to </html> because it is compared with the end of the page, so nothing may follow it.
constexpr std::string_view kFooter =
    R"(<div class="legal" style="margin-top:40px"><a href="/imprint">Imprint</a><a href="/privacy">Privacy</a><a href="/terms">Terms</a></div></div></body></html>)";

class LegalPages : public ServiceTest {
 protected:
  // A test may call this more than once: each call starts the service with the new block, and the
  // requests after it are checked against that block.
  void with_operator(auth_config::LegalConfig legal) {
    auth::ServiceConfig config;
    config.legal = std::move(legal);
    start(std::move(config));
  }
  // The values are given by position, so they depend on the order in which LegalConfig declares
  // its members. The optional ones stay at their defaults. The name holds & and <> so that each
  // page that prints it has something to escape.
  static auth_config::LegalConfig block() {
    return {"Quarn & <Co> GmbH", "Hauptstraße 1", "10115 Berlin", "Germany", "ops@q.example"};
  }
};

TEST_F(LegalPages, WithoutAnOperatorBlockEachPageShowsTheBoxInTheVisitorsLanguage) {
  struct Case {
    std::string_view path, cookie, title, heading, box;
  };
  // The language value is matched exactly: "DE" gives the English page, as does no cookie at all.
  // The last case puts another cookie in front, so the name has to be found within the header and
  // not just at its start.
  const Case cases[] = {
      {"/imprint", "", "Imprint — Quarn Trovik", "<h1>Imprint</h1>", kTodoEn},
      {"/imprint", "quarn_lang=de", "Impressum — Quarn Trovik", "<h1>Impressum</h1>", kTodoDe},
      {"/privacy", "quarn_lang=en", "Privacy — Quarn Trovik", "<h1>Privacy</h1>", kTodoEn},
      {"/privacy", "quarn_lang=de", "Datenschutz — Quarn Trovik", "<h1>Datenschutz</h1>", kTodoDe},
      {"/terms", "quarn_lang=DE", "Terms — Quarn Trovik", "<h1>Terms</h1>", kTodoEn},
      {"/terms", "x=1; quarn_lang=de", "AGB — Quarn Trovik",
       "<h1>Allgemeine Geschäftsbedingungen</h1>", kTodoDe},
  };
  for (const Case& c : cases) {
    std::vector<std::string> headers;
    if (!c.cookie.empty()) headers.push_back("Cookie: " + std::string(c.cookie));
    HttpResult r = get(c.path, headers);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(title_of(r), c.title) << c.path << " " << c.cookie;
    const std::string prose = prose_of(r);
    EXPECT_TRUE(prose.starts_with(c.heading)) << prose;
    EXPECT_THAT(prose, HasSubstr(c.box)) << c.path << " " << c.cookie;
    // The bar and the footer stay English on German pages.
    EXPECT_THAT(
        r.body,
        HasSubstr(
            R"(<span class="spacer"></span><a class="signin" href="/">Back</a></div></nav>)"));
    EXPECT_TRUE(r.body.ends_with(kFooter)) << c.path;
  }
  // The imprint is only its heading and the box; the terms name no one and add the box after
  // their fixed draft note.
  EXPECT_THAT(prose_of(get("/imprint")),
              testing::MatchesRegex("<h1>Imprint</h1><div class=\"todo\">[^<]*<b>This page is not "
                                    "finished.</b><br>.*</div>"));
  const std::string terms = prose_of(get("/terms", {"Cookie: quarn_lang=de"}));
  EXPECT_THAT(
      terms,
      HasSubstr(
          "Die Vereinbarung zwischen dir und dem Betreiber über die Nutzung von Quarn Trovik."));
  // A missing draft note would give npos, the largest position, and fail here. That the box itself
  // is present on this page was checked in the loop above.
  EXPECT_LT(terms.find("<b>Entwurf.</b>"), terms.find(kTodoDe));
  const std::string privacy = prose_of(get("/privacy"));
  // The box stands where the operator's address would: after the heading that asks who is
  // responsible and before the next section.
  EXPECT_LT(privacy.find("<h2>Who is responsible</h2>"), privacy.find(kTodoEn));
  EXPECT_LT(privacy.find(kTodoEn), privacy.find("<h2>Your code never leaves your machine</h2>"));
}

TEST_F(LegalPages, TheImprintShowsOptionalLinesOnlyWhenNotBlankInTheirOrder) {
  auth_config::LegalConfig full = block();
  // The spaces are kept on the page: "Phone: " followed by this value gives three spaces before
  // the plus sign and one after the number. Blanks matter only in deciding whether the line is
  // shown. The fields are set here in another order than the page prints them.
  full.phone = "  +49 30 1 ";
  full.vat_id = "DE123";
  full.trade_register = "HRB 1";
  full.represented_by = "Ada";
  with_operator(full);
  EXPECT_THAT(
      prose_of(get("/imprint")),
      HasSubstr(
          R"(<h2>Contact</h2><p class="addr">Email: <a href="mailto:ops@q.example">ops@q.example</a><br>Phone:   +49 30 1 </p>)"
          R"(<p><b>Represented by:</b> Ada</p><p><b>Register:</b> HRB 1</p><p><b>VAT identification number:</b> DE123</p>)"
          R"(<h2>Responsible for the content</h2>)"));
  EXPECT_THAT(
      prose_of(get("/imprint", {"Cookie: quarn_lang=de"})),
      HasSubstr(
          R"(<h2>Kontakt</h2><p class="addr">E-Mail: <a href="mailto:ops@q.example">ops@q.example</a><br>Telefon:   +49 30 1 </p>)"
          R"(<p><b>Vertreten durch:</b> Ada</p><p><b>Registereintrag:</b> HRB 1</p><p><b>Umsatzsteuer-Identifikationsnummer:</b> DE123</p>)"
          R"(<h2>Verantwortlich für den Inhalt</h2>)"));

  auth_config::LegalConfig sparse = block();
  // Spaces and tabs alone count as blank, the same as a field that was never set, such as the
  // register here.
  sparse.phone = " \t ";
  sparse.vat_id = "  ";
  with_operator(sparse);
  // The mail link's paragraph is followed directly by the next heading, so a label printed for any
  // blank field would break the match.
  EXPECT_THAT(
      prose_of(get("/imprint")),
      HasSubstr(
          R"(<a href="mailto:ops@q.example">ops@q.example</a></p><h2>Responsible for the content</h2>)"));
}

TEST_F(LegalPages, OperatorValuesAreEscapedWhereverTheyAppear) {
  auth_config::LegalConfig legal = block();
  // The address is also printed inside the href attribute, where a raw quote would end the value
  // early.
  legal.email = "a\"b@q.example";
  with_operator(legal);
  const std::string escaped = "Quarn &amp; &lt;Co&gt; GmbH";
  const std::string imprint = prose_of(get("/imprint"));
  EXPECT_THAT(
      imprint,
      HasSubstr(R"(<p class="updated">Information according to § 5 DDG</p><p class="addr">)" +
                escaped + "<br>Hauptstraße 1<br>10115 Berlin<br>Germany</p>"));
  EXPECT_THAT(imprint, HasSubstr("<p>" + escaped + ", at the address above.</p>"));
  EXPECT_THAT(imprint, HasSubstr(R"(<a href="mailto:a&quot;b@q.example">a&quot;b@q.example</a>)"));
  EXPECT_THAT(
      prose_of(get("/privacy", {"Cookie: quarn_lang=de"})),
      HasSubstr(
          R"(<h2>Verantwortlich</h2><p class="addr">)" + escaped +
          R"(<br>Hauptstraße 1<br>10115 Berlin<br>Germany<br><a href="mailto:a&quot;b@q.example">a&quot;b@q.example</a></p>)"));
  const std::string terms = prose_of(get("/terms"));
  EXPECT_THAT(terms, HasSubstr("The agreement between you and " + escaped +
                               " for the use of Quarn Trovik."));
  // With an operator block the terms name the operator in the sentence above and the unfinished
  // box goes away.
  EXPECT_THAT(terms, Not(HasSubstr(std::string(kTodoEn))));
  for (std::string_view path : {"/imprint", "/privacy", "/terms"}) {
    // The whole page is searched here, not only the prose, so the head, the bar and the footer are
    // covered too.
    EXPECT_THAT(get(path).body, Not(HasSubstr("<Co>"))) << path;
  }
}

}  // namespace
}  // namespace quarn::test
