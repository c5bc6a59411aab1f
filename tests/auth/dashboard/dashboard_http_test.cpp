// The signed-in pages served over HTTP against the test database: who may see what, which
// scan is compared with which, and how missing or damaged scans are told.
#include <gmock/gmock.h>

#include "auth/core/profile.h"
#include "auth/core/sessions.h"
#include "auth/db/scan_store.h"
#include "auth/pages/dashboard_overview.h"
#include "auth/pages/scan_list.h"
#include "auth/server/scan_list_body.h"
#include "json/read.h"
#include "report_text.h"
#include "service_fixture.h"

namespace quarn::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Fetches the signed-in pages from a running service and checks status, headers and fragments of
// the HTML. SetUp() creates Ada and a session for her; store() writes scans straight to the
// database, past the upload route, and as_ada() requests a page with her cookie. Tests then age
// the clock with at(), add a second user, or change tables through db_ to see what the pages make
// of it. Two tests fill the table in bulk and talk over a raw connection, where the way the answer
// is sent matters.
class DashboardPages : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ada_row_ = account("ada@x.org", "password1", "Ada");
    ada_ = cookie(auth::issue_session(*state_, ada_row_).value());
  }

  // Key, owner, name, time and report vary; the summary counts are fixed and need not agree with
  // what `report` holds. The assertion at the end returns from this helper alone, so after a
  // failed store the test itself runs on.
  void store(uint64_t user, std::string key, std::string repo, int64_t at, std::string report) {
    records::UploadScan s;
    s.id = std::move(key);
    s.repo_name = std::move(repo);
    s.repo_path = "/src/" + s.repo_name;
    s.head_branch = "main";
    s.scanned_at = at;
    s.analyzed_commits = 10;
    s.code_only = true;
    s.duration_ms = 1500;
    s.summary = {1, 2, 3, 4, 10};
    auto value = json::parse(report);
    // A report that is not JSON at all is stored as a JSON text holding it.
    s.report = value.ok() ? std::move(value).value() : json::Value(report);
    ASSERT_TRUE(db::store_scan(*state_->pool, user, s, kStart).ok());
  }

  HttpResult as_ada(std::string_view path, std::vector<std::string> more = {}) {
    more.push_back(ada_);
    return get(path, std::move(more));
  }

  db::UserRow ada_row_;
  // A whole header line, "Cookie: " included, so it can go into a header list or a raw request as
  // it stands.
  std::string ada_;
};

// `text` is put in as it is, so callers pass it already escaped for HTML, as the messages with an
// apostrophe show.
std::string message(std::string_view text) {
  return "<div class=\"big\">One moment</div><p>" + std::string(text) + "</p>";
}

TEST_F(DashboardPages, WithoutALiveSessionEveryPageRedirectsToSignIn) {
  // The scan exists, so the redirects below come from the missing session and not from a missing
  // scan.
  store(ada_row_.id, "k1", "core", kStart, report_text({{"a.rs"}}));
  const std::string session = ada_;
  at(kStart + 31 * 86400);  // the session has expired
  for (std::string path : {"/dashboard", "/dashboard/scans", "/scan/k1", "/scan/k1/f/0"}) {
    // No cookie, a token that names no session, and one that has run out must be answered alike,
    // with an empty body that gives nothing of the page away.
    for (const std::vector<std::string>& headers :
         {std::vector<std::string>{}, {cookie("unknown")}, {session}}) {
      HttpResult r = get(path, headers);
      EXPECT_EQ(r.status, 303) << path;
      EXPECT_EQ(r.header("Location"), "/login") << path;
      EXPECT_EQ(r.body, "") << path;
    }
  }
}

TEST_F(DashboardPages, AMalformedFileIndexIsRefusedEvenWithoutASession) {
  // The first is 2^64, one more than a 64-bit index can hold; the last decodes to a byte that is
  // not valid UTF-8. The answer is the same with and without a cookie, so the path is judged
  // before the session.
  for (std::string idx : {"18446744073709551616", "-1", "1.5", "x", "%FF"}) {
    for (const std::vector<std::string>& headers : {std::vector<std::string>{}, {ada_}}) {
      HttpResult r = get("/scan/x/f/" + idx, headers);
      EXPECT_EQ(r.status, 400) << idx;
      EXPECT_THAT(r.body, StartsWith("Invalid URL: ")) << idx;
    }
  }
  EXPECT_EQ(get("/scan/%FF").status, 400);
  // 2^64 - 1 still fits, so the path is accepted and the request gets as far as the session check,
  // which redirects it.
  EXPECT_EQ(get("/scan/x/f/18446744073709551615").status, 303);
}

TEST_F(DashboardPages, EmptyAccountLanguageAndConfirmationBanner) {
  // Without mail no confirmation link can be sent: no banner offers one.
  HttpResult without_mail = as_ada("/dashboard");
  EXPECT_EQ(without_mail.status, 200);
  EXPECT_THAT(without_mail.body, Not(HasSubstr(R"~(<div class="vbanner">)~")));
  EXPECT_THAT(without_mail.body, Not(HasSubstr("/account/verify")));

  auth::ServiceConfig with_mail;
  with_mail.smtp = auth::SmtpConfig{"mail.example", 587, "u", "p", "from@example", true};
  // Starts the service anew with mail settings. The cookie from SetUp() stays good, as its session
  // is kept in the database and not in the service.
  start(std::move(with_mail));
  HttpResult overview = as_ada("/dashboard");
  EXPECT_EQ(overview.status, 200);
  EXPECT_EQ(overview.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_THAT(overview.body, HasSubstr("No scans yet."));
  EXPECT_THAT(overview.body, HasSubstr(R"~(<div class="vbanner">)~"));
  EXPECT_THAT(overview.body, HasSubstr(R"~(action="/account/verify")~"));
  HttpResult list = as_ada("/dashboard/scans");
  EXPECT_EQ(list.status, 200);
  EXPECT_THAT(list.body, HasSubstr("<h2>All scans</h2>"));
  EXPECT_THAT(list.body, Not(HasSubstr(R"~(<div class="vbanner">)~")));

  // substr(8) cuts "Cookie: " off, so that language and session travel in one header; as_ada()
  // then adds the plain session cookie as a second one.
  HttpResult de = as_ada("/dashboard", {"Cookie: quarn_lang=de; " + ada_.substr(8)});
  EXPECT_THAT(de.body, HasSubstr("Noch keine Scans."));
  EXPECT_THAT(de.body, HasSubstr("Deine E-Mail-Adresse ist noch nicht bestätigt"));

  // Mail is still configured here, so it is the confirmed address that makes the banner go.
  db_.exec("UPDATE users SET email_verified_at = 1700000000");
  EXPECT_THAT(as_ada("/dashboard").body, Not(HasSubstr(R"~(<div class="vbanner">)~")));

  HttpResult head =
      http_call({.method = "HEAD", .url = base_url() + "/dashboard", .headers = {ada_}});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
}

TEST_F(DashboardPages, TheOverviewAndListShowTheUsersOwnScansNewestFirst) {
  const db::UserRow bob = account("bob@x.org", "password1", "Bob");
  store(ada_row_.id, "k1", "core", kStart - 300, report_text({}));
  store(ada_row_.id, "k2", "core", kStart - 200, report_text({}));
  store(ada_row_.id, "k3", "web", kStart - 100, report_text({}));
  // Bob's scan is the newest of all and would head Ada's list if the owner were not considered.
  store(bob.id, "kb", "bobs-repo", kStart, report_text({}));
  const std::string list = as_ada("/dashboard/scans").body;
  EXPECT_THAT(list, HasSubstr(R"~(<h2>All scans <span class="count">3</span></h2>)~"));
  const size_t k3 = list.find("/scan/k3"), k2 = list.find("/scan/k2"), k1 = list.find("/scan/k1");
  EXPECT_LT(k3, k2);
  EXPECT_LT(k2, k1);
  EXPECT_THAT(list, Not(HasSubstr("bobs-repo")));
  const std::string overview = as_ada("/dashboard").body;
  // "core" was scanned twice but is one repository, so three scans make two repositories.
  EXPECT_THAT(overview, HasSubstr("<b>2</b><label>Repositories"));
  EXPECT_THAT(overview, HasSubstr("<b>3</b><label>Scans"));
}

// `count` scans of the user straight into the table, with names that differ only in case or a
// trailing blank, scans that share a time, and counts at the top of their range.
void insert_scans(FreshDatabase& db, uint64_t user, int count) {
  // seq_1_to_N is MariaDB's built-in number sequence, which gives one row per number. ELT() counts
  // from 1, hence 1 + seq % 11: seq 1 is named 'Core' and seq 11 'core'. Through seq DIV 3,
  // numbers 3, 4 and 5 all get the time 1699999999. Each 97th row has 4294967295 critical files,
  // the top of 32 bits, so sums over the rows must be wider than that.
  db.exec(
      "INSERT INTO scans (user_id, scan_key, repo_name, repo_path, head_branch, scanned_at, "
      "analyzed_commits, code_only, duration_ms, critical, high, medium, low, tracked_files, "
      "report_json, created_at) SELECT " +
      std::to_string(user) +
      ", CONCAT('s', seq), ELT(1 + seq % 11, 'core', 'Core', 'core ', 'web', 'wéb', 'a', "
      "'b', 'c', 'd', 'e', 'f'), '/src', 'main', 1700000000 - seq DIV 3, seq, seq % 2, 5, "
      "IF(seq % 97 = 0, 4294967295, seq % 7), seq % 5, seq % 3, seq % 11, seq % 50, '{}', 1 "
      "FROM seq_1_to_" +
      std::to_string(count));
}

// The list and the overview are read and summed by the database a part at a time; what they
// show is exactly what the pages made from every row at once show.
TEST_F(DashboardPages, ListPagesShowWhatEveryRowAtOnceShows) {
  // Two full parts and a third of 57 rows, so the pages have to be joined across part borders and
  // end on a part that is not full.
  insert_scans(db_, ada_row_.id, 2 * server::kScanListPart + 57);
  const std::vector<db::ScanSummaryRow> rows = db::list_user_scans(*state_->pool, ada_row_.id);
  ASSERT_EQ(rows.size(), 2 * server::kScanListPart + 57);
  const records::UserProfile ada = auth::clone_user(ada_row_);
  const std::string list = pages::scans_list_page(ada, rows, pages::Lang::en, clock_);
  // Compared inside EXPECT_TRUE, so that a mismatch does not print two whole pages.
  EXPECT_TRUE(as_ada("/dashboard/scans").body == list);
  EXPECT_TRUE(as_ada("/dashboard").body ==
              pages::dashboard_overview(ada, rows, pages::Lang::en, false, clock_));
  EXPECT_EQ(get("/dashboard", {ada_ + "; quarn_lang=de"}).body,
            pages::dashboard_overview(ada, rows, pages::Lang::de, false, clock_));
  // A client that cannot take chunks gets the page's length first.
  RawConnection raw(port_);
  // HTTP/1.0 knows no chunked transfer, so the end of the body has to be told by its length.
  raw.send_all("GET /dashboard/scans HTTP/1.0\r\n" + ada_ + "\r\n\r\n");
  const std::string answer = raw.read_all(30s);
  // The 4 steps over the blank line. The head thus keeps its last line break, which the search for
  // the Content-Length line needs if that header comes last.
  const std::size_t body = answer.find("\r\n\r\n") + 4;
  EXPECT_THAT(answer.substr(0, body),
              HasSubstr("\r\nContent-Length: " + std::to_string(list.size()) + "\r\n"));
  EXPECT_TRUE(answer.substr(body) == list);
}

// The list is read as the client takes it: while a client takes nothing, the rows after those in
// flight have not been read, and rows deleted meanwhile are left out.
TEST_F(DashboardPages, TheListIsReadAsTheClientTakesIt) {
  insert_scans(db_, ada_row_.id, 20000);  // about 14 MB of page
  // The small receive buffer fills soon, which holds the server back while the test reads nothing.
  RawConnection raw(port_, {.receive_buffer = 16 * 1024});
  raw.send_all("GET /dashboard/scans HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + ada_ +
               "\r\n\r\n");
  std::string received = raw.read_until("\r\n\r\n", 30s);
  ASSERT_TRUE(received.starts_with("HTTP/1.1 200 ")) << received;
  // Row seq has the time 1700000000 - seq DIV 3, so the rows with seq DIV 3 above 6000 go. 18002
  // DIV 3 = 6000 stays, and 18003 DIV 3 = 6001 is the first one deleted.
  db_.exec("DELETE FROM scans WHERE scanned_at < 1700000000 - 6000");
  received += raw.read_all(60s);
  // The count was taken before the deletion and still tells all 20000, although fewer rows follow
  // it.
  EXPECT_THAT(received, HasSubstr(R"(<span class="count">20000</span>)"));
  EXPECT_THAT(received, HasSubstr(R"(href="/scan/s17999")"));
  EXPECT_THAT(received, Not(HasSubstr(R"(href="/scan/s18003")")));
  EXPECT_THAT(received, HasSubstr("</section>"));
}

TEST_F(DashboardPages, TheScanPageComparesWithTheLatestEarlierScanOfTheSameName) {
  store(ada_row_.id, "first", "core", kStart - 300, report_text({{"a.rs", "low", 40.0}}));
  store(ada_row_.id, "second", "core", kStart - 200, report_text({{"a.rs", "low", 50.0}}));
  store(ada_row_.id, "twin", "core", kStart - 200, report_text({{"a.rs", "low", 90.0}}));
  // Differs from "core" by case alone. It counts as another repository, so it has no earlier scan
  // to be compared with.
  store(ada_row_.id, "upper", "Core", kStart - 100, report_text({{"a.rs", "low", 10.0}}));
  store(ada_row_.id, "damaged", "core", kStart - 400, R"~({"summary":1})~");
  const db::UserRow bob = account("bob@x.org", "password1", "Bob");
  // Lies between "first" and "second" in time. Were Bob's scan taken as the earlier one, "second"
  // would show +50 and "twin" +90 instead of the +10 and +50 expected below.
  store(bob.id, "bobs", "core", kStart - 250, report_text({{"a.rs", "low", 0.0}}));

  // "second" and "twin" share a time: each compares with "first" (+10 and +50), not with the
  // other; "first" compares with the damaged earlier scan, which gives no comparison.
  EXPECT_THAT(as_ada("/scan/second").body,
              HasSubstr(R"~(+10</span><span class="cp pathcut" title="a.rs">)~"));
  EXPECT_THAT(as_ada("/scan/twin").body,
              HasSubstr(R"~(+50</span><span class="cp pathcut" title="a.rs">)~"));
  for (const char* key : {"first", "upper"}) {
    HttpResult r = as_ada(std::string("/scan/") + key);
    EXPECT_EQ(r.status, 200);
    EXPECT_THAT(r.body, HasSubstr("<h2>Hotspots</h2>")) << key;
    EXPECT_THAT(r.body, Not(HasSubstr("Since the previous scan"))) << key;
  }
  HttpResult damaged = as_ada("/scan/damaged");
  EXPECT_EQ(damaged.status, 200);
  EXPECT_THAT(damaged.body, HasSubstr("<title>Scan — Quarn Trovik</title>"));
  EXPECT_THAT(damaged.body, HasSubstr("This scan's data could not be read."));

  // Another user's key, a key nobody has and a key in the wrong case get one and the same answer,
  // which does not tell that Bob's scan exists.
  for (const char* key : {"bobs", "nothing", "SECOND"}) {
    HttpResult r = as_ada(std::string("/scan/") + key);
    EXPECT_EQ(r.status, 200) << key;
    EXPECT_THAT(r.body, HasSubstr(message("That scan could not be found."))) << key;
  }
}

TEST_F(DashboardPages, FilePagesByPosition) {
  store(ada_row_.id, "k 1", "core", kStart,
        report_text({{"src/<script>alert(1)</script>.rs"}, {"b.rs"}, {"c/d.rs"}}));
  store(ada_row_.id, "none", "core", kStart - 10, report_text({}));
  store(ada_row_.id, "damaged", "core", kStart - 20, "not a report");
  struct Case {
    std::string path;
    std::string shows;
  };
  // The title shows what follows the last slash of the path, which for the first file lies inside
  // its closing script tag. "+2" and "002" both read as position 2, while 3 is one past the last
  // of the three files. For the damaged report the unreadable data is told whatever the position,
  // as there are no files to count.
  const Case cases[] = {
      {"/scan/k%201/f/0", "<title>script&gt;.rs — Quarn Trovik</title>"},
      {"/scan/k%201/f/1", "<title>b.rs — Quarn Trovik</title>"},
      {"/scan/k%201/f/+2", "<title>d.rs — Quarn Trovik</title>"},
      {"/scan/k%201/f/002", "<title>d.rs — Quarn Trovik</title>"},
      {"/scan/k%201/f/3", message("That file was not found in the scan.")},
      {"/scan/none/f/0", message("That file was not found in the scan.")},
      {"/scan/damaged/f/0", message("This scan&#39;s data could not be read.")},
      {"/scan/damaged/f/99", message("This scan&#39;s data could not be read.")},
      {"/scan/missing/f/0", message("That scan could not be found.")},
  };
  for (const Case& c : cases) {
    HttpResult r = as_ada(c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_THAT(r.body, HasSubstr(c.shows)) << c.path;
  }
  const std::string page = as_ada("/scan/k%201/f/0").body;
  EXPECT_THAT(page, HasSubstr(R"~(<span class="dir">src/&lt;script&gt;alert(1)&lt;/</span>)~"));
  EXPECT_THAT(page, HasSubstr(R"~(<a class="back" href="/scan/k%201">← core</a>)~"));
  EXPECT_THAT(page, Not(HasSubstr("<script>alert")));
  // The key's blank must stay encoded in the links the scan page writes, or they would not lead
  // back to this scan.
  EXPECT_THAT(as_ada("/scan/k%201").body, HasSubstr(R"~(href="/scan/k%201/f/2")~"));
}

TEST_F(DashboardPages, AFailedScanQueryLooksLikeNoScans) {
  store(ada_row_.id, "k1", "core", kStart, report_text({}));
  // Sessions are in a table of their own, so Ada stays signed in and the scan queries alone fail.
  db_.exec("DROP TABLE scans");
  HttpResult overview = as_ada("/dashboard");
  EXPECT_EQ(overview.status, 200);
  EXPECT_THAT(overview.body, HasSubstr("No scans yet."));
  EXPECT_THAT(as_ada("/scan/k1").body, HasSubstr(message("That scan could not be found.")));
}

}  // namespace
}  // namespace quarn::test
