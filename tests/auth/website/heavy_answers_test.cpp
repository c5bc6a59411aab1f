// The costly answers over HTTP, behind a local proxy (clients told apart by X-Forwarded-For):
// pages read from a stored report and exports run only as far as each client's, each account's
// and the server's places allow; the rest are told at once that the service is busy, and the
// other pages answer meanwhile.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include "appapi/service_fixture.h"
#include "auth/core/sessions.h"
#include "auth/db/scan_store.h"
#include "json/read.h"
#include "wait/eventually.h"

namespace quarn::test {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A crowd of requests on a loaded machine: generous, as it only bounds a failing test.
constexpr auto kCrowdPatience = 30s;

std::string from(std::string_view address) { return "X-Forwarded-For: " + std::string(address); }

class HeavyAnswers : public ServiceTest {
 protected:
  void SetUp() override {
    // A public https address: forwarding headers from loopback count. The crowds here ask again
    // at once on purpose, and each refusal is looked at as it comes: none is kept waiting for
    // its client's time (the server's tests show that wait).
    start(auth::ServiceConfig{"https://quarn.example"}, {}, nullptr,
          {.longest_repeat_hold = std::chrono::milliseconds::zero()});
  }
  struct User {
    db::UserRow row;
    std::string session;
  };
  User user(std::string_view email) {
    db::UserRow row = account(email, "correct horse");
    return {row, auth::issue_session(*state_, row).value()};
  }
  // A scan whose report holds `files` files (about 100 bytes each).
  void store(const User& u, std::string key, int files, int64_t at = kStart) {
    std::string report = R"({"files":[)";
    for (int i = 0; i < files; ++i) {
      if (i) report += ',';
      report += R"({"authors":1,"bugfixes":0,"changes":2,"conflicts":0,"path":"src/f)" +
                std::to_string(i) + R"(.cpp","riskScore":1.5,"severity":"low","trend":"stable"})";
    }
    report += R"(],"summary":{"bugfixCommits":0,"contributors":1,"critical":0,"high":0,)"
              R"("low":1,"medium":0,"trackedFiles":1}})";
    records::UploadScan s;
    s.id = std::move(key);
    s.repo_name = s.repo_path = "repo";
    s.head_branch = "main";
    s.scanned_at = at;
    s.report = json::parse(report).value();
    ASSERT_TRUE(db::store_scan(*state_->pool, u.row.id, s, kStart).ok());
  }
};

// Requests sent at once, each from a thread of its own, answered whenever they are.
class Crowd {
 public:
  ~Crowd() { join(); }
  void add(std::function<HttpResult()> request) {
    threads_.emplace_back([this, request = std::move(request)] {
      HttpResult r = request();
      std::lock_guard lock(mutex_);
      results_.push_back(std::move(r));
    });
  }
  // How many have been answered with `status` so far.
  int answered(long status) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(results_.begin(), results_.end(),
                                          [&](const HttpResult& r) { return r.status == status; }));
  }
  void join() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  std::vector<HttpResult> results() {
    std::lock_guard lock(mutex_);
    return results_;
  }

 private:
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::vector<HttpResult> results_;
};

TEST_F(HeavyAnswers, ScanPagesRunOnlyInTheirPlacesAndTheOtherPagesAnswerMeanwhile) {
  const auth::SeatLimits& limits = state_->renders->limits();
  ASSERT_EQ(limits.per_client, 2 * limits.per_account);
  const User ada = user("ada@x.org"), bob = user("bob@x.org");
  const User carol = user("carol@x.org"), erin = user("erin@x.org"), dave = user("dave@x.org");
  for (const User* u : {&ada, &bob, &carol, &erin, &dave}) store(*u, "k", 10);
  // Every render waits for its report meanwhile: the places stay taken.
  db_.exec("LOCK TABLES scans WRITE");
  Crowd crowd;
  const int extra = 3;
  auto page = [&](const User& u, const char* address, const char* path) {
    crowd.add([this, session = u.session, address, path] {
      // They wait as long as the test holds the renders.
      return http_call(
          {.url = base_url() + path, .headers = {cookie(session), from(address)}, .timeout = 60s});
    });
  };
  // One account's crowd from two addresses: its places are taken, the rest refused at once.
  for (std::size_t i = 0; i < limits.per_account + extra; ++i) {
    page(ada, i % 2 ? "198.51.100.2" : "198.51.100.3", i % 3 ? "/scan/k" : "/scan/k/f/0");
  }
  // A request let in takes its place a moment after the refused ones are answered.
  ASSERT_TRUE(eventually(
      [&] {
        return crowd.answered(503) == extra &&
               state_->renders->taken_by_account(ada.row.id) == limits.per_account;
      },
      kCrowdPatience));
  EXPECT_EQ(state_->renders->taken_by_account(ada.row.id), limits.per_account);
  // One client's crowd over several accounts: the client's places are taken, then another
  // account of it is refused though that account holds none.
  for (std::size_t i = 0; i < limits.per_account; ++i) {
    page(carol, "198.51.100.1", "/scan/k");
    page(erin, "198.51.100.1", "/scan/k");
  }
  ASSERT_TRUE(eventually(
      [&] { return state_->renders->taken_by_client("198.51.100.1") == limits.per_client; },
      kCrowdPatience))
      << state_->renders->taken_by_client("198.51.100.1");
  HttpResult refused = get("/scan/k", {cookie(dave.session), from("198.51.100.1")});
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.header("Retry-After"), "5");
  EXPECT_THAT(refused.body, HasSubstr("The service is busy right now."));
  // Such a client is refused before its session is looked up, so that a crowd that keeps asking
  // costs the database nothing: even a session that matches none is told the service is busy.
  EXPECT_EQ(get("/scan/k", {cookie("no-such-session"), from("198.51.100.1")}).status, 503);
  // Another client and account still gets its place, and while every render waits the workers
  // still take the other requests, those that look a session up too. (A sign-in would wait for
  // the lock as well: it writes the account's row, which the scans refer to.)
  page(bob, "203.0.113.9", "/scan/k");
  ASSERT_TRUE(eventually([&] { return state_->renders->taken_by_account(bob.row.id) == 1; },
                         kCrowdPatience));
  for (int i = 0; i < 8; ++i) {
    HttpResult me = get("/app/session/me", {bearer(bob.session), from("203.0.113.9")});
    EXPECT_EQ(me.status, 200) << me.error;
  }
  EXPECT_EQ(get("/imprint", {from("203.0.113.9")}).status, 200);
  EXPECT_EQ(crowd.answered(200), 0) << "the renders were held";

  db_.exec("UNLOCK TABLES");
  crowd.join();
  const std::size_t taken = 3 * limits.per_account + 1;
  EXPECT_EQ(crowd.answered(200), static_cast<int>(taken));
  EXPECT_EQ(crowd.answered(503), extra);
  for (const HttpResult& r : crowd.results()) {
    if (r.status == 200) {
      EXPECT_THAT(r.body, HasSubstr("f0.cpp"));
    }
  }
  EXPECT_EQ(state_->renders->taken(), 0u);
  EXPECT_EQ(get("/scan/k", {cookie(dave.session), from("198.51.100.1")}).status, 200);
}

// The places are shared out by network as well: the accounts of one network's clients (free
// accounts behind many addresses) hold that network's places at most, and the list pages, whose
// cost grows with what an account stores, hold places like the scan pages. Eight accounts that
// hold all their places leave another's page a place.
TEST_F(HeavyAnswers, OneNetworksAccountsHoldOnlyItsPlaces) {
  const auth::SeatLimits& limits = state_->renders->limits();
  ASSERT_EQ(limits.per_network, 4 * limits.per_account);
  std::vector<User> crowd_users;
  for (int i = 0; i < 9; ++i) crowd_users.push_back(user("c" + std::to_string(i) + "@x.org"));
  const User bob = user("bob@x.org");
  for (const User& u : crowd_users) store(u, "k", 10);
  store(bob, "k", 10);
  db_.exec("LOCK TABLES scans WRITE");
  Crowd crowd;
  const char* const paths[] = {"/dashboard", "/dashboard/scans", "/scan/k", "/scan/k/f/0"};
  // Four accounts take every place of 198.51.100.0/24, each from addresses of its own.
  for (int a = 0; a < 4; ++a) {
    for (std::size_t i = 0; i < limits.per_account; ++i) {
      crowd.add([this, session = crowd_users[a].session, a, i, path = paths[i % 4]] {
        return http_call(
            {.url = base_url() + path,
             .headers = {cookie(session), from("198.51.100." + std::to_string(10 * a + i))},
             .timeout = 60s});
      });
    }
  }
  ASSERT_TRUE(eventually(
      [&] { return state_->renders->taken_by_network("198.51.100.0/24") == limits.per_network; },
      kCrowdPatience));
  // A fifth account of that network is refused, though neither it nor its address holds any.
  HttpResult refused =
      get("/dashboard/scans", {cookie(crowd_users[4].session), from("198.51.100.99")});
  EXPECT_EQ(refused.status, 503);
  EXPECT_THAT(refused.body, HasSubstr("The service is busy right now."));
  // Four more accounts, each from a network of its own, take all their places too.
  for (int a = 5; a < 9; ++a) {
    for (std::size_t i = 0; i < limits.per_account; ++i) {
      crowd.add([this, session = crowd_users[a].session, a, i, path = paths[i % 4]] {
        return http_call({.url = base_url() + path,
                          .headers = {cookie(session), from("198.51." + std::to_string(100 + a) +
                                                            "." + std::to_string(i))},
                          .timeout = 60s});
      });
    }
  }
  ASSERT_TRUE(eventually([&] { return state_->renders->taken() == 8 * limits.per_account; },
                         kCrowdPatience));
  // Another network's account gets its place, and its page once the database answers.
  crowd.add([this, session = bob.session] {
    return http_call({.url = base_url() + "/dashboard/scans",
                      .headers = {cookie(session), from("203.0.113.9")},
                      .timeout = 60s});
  });
  ASSERT_TRUE(eventually([&] { return state_->renders->taken_by_account(bob.row.id) == 1; },
                         kCrowdPatience));
  EXPECT_EQ(crowd.answered(200), 0) << "the pages were held";
  db_.exec("UNLOCK TABLES");
  crowd.join();
  EXPECT_EQ(crowd.answered(200), static_cast<int>(8 * limits.per_account + 1));
  EXPECT_EQ(state_->renders->taken(), 0u);
}

// An export holds its place while it is sent: one account's exports past its places, held by
// readers that stop, are refused at once; several accounts holding all of theirs (each from a
// network of its own) leave another account's export served; and the places come back once the
// readers go.
TEST_F(HeavyAnswers, ExportsRunOnlyInTheirPlaces) {
  const auth::SeatLimits& limits = state_->exports->limits();
  std::vector<User> holders;
  for (int a = 0; a < 4; ++a) holders.push_back(user("h" + std::to_string(a) + "@x.org"));
  const User& ada = holders[0];
  const User bob = user("bob@x.org");
  // More than the system's buffers take at once, so that a reader that stops holds the export.
  for (int i = 0; i < 3; ++i) store(ada, "k" + std::to_string(i), 8000, kStart - i);
  for (std::size_t a = 1; a < holders.size(); ++a) {
    db_.exec(
        "INSERT INTO scans (user_id, scan_key, repo_name, repo_path, head_branch, scanned_at, "
        "analyzed_commits, code_only, duration_ms, critical, high, medium, low, tracked_files, "
        "report_json, created_at, report_layout_bytes, report_layout_lines) SELECT " +
        std::to_string(holders[a].row.id) +
        ", scan_key, repo_name, repo_path, head_branch, scanned_at, analyzed_commits, code_only, "
        "duration_ms, critical, high, medium, low, tracked_files, report_json, created_at, "
        "report_layout_bytes, report_layout_lines FROM scans WHERE user_id = " +
        std::to_string(ada.row.id));
  }
  store(bob, "k", 10);
  std::vector<RawConnection> readers;
  for (std::size_t a = 0; a < holders.size(); ++a) {
    for (std::size_t i = 0; i < limits.per_account; ++i) {
      readers.emplace_back(port_, RawOptions{.receive_buffer = 16 * 1024});
      readers.back().send_all(
          "GET /account/export HTTP/1.1\r\nHost: x\r\n" + cookie(holders[a].session) + "\r\n" +
          from("198.51." + std::to_string(100 + a) + "." + std::to_string(i)) + "\r\n\r\n");
      const std::string head = readers.back().read_until("\r\n\r\n", 10s);
      ASSERT_TRUE(head.starts_with("HTTP/1.1 200 ")) << a << ' ' << i << ' ' << head;
    }
    EXPECT_EQ(state_->exports->taken_by_account(holders[a].row.id), limits.per_account);
  }
  HttpResult refused = get("/account/export", {cookie(ada.session), from("198.51.100.3")});
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.header("Retry-After"), "5");
  EXPECT_EQ(refused.header("Content-Disposition"), std::nullopt);
  EXPECT_THAT(refused.body, HasSubstr("The service is busy right now."));
  HttpResult other = get("/account/export", {cookie(bob.session), from("203.0.113.9")});
  EXPECT_EQ(other.status, 200);
  EXPECT_THAT(other.body, HasSubstr("\"id\": \"k\""));

  readers.clear();
  ASSERT_TRUE(eventually([&] { return state_->exports->taken() == 0; }, kCrowdPatience));
  EXPECT_EQ(get("/account/export", {cookie(ada.session), from("198.51.100.3")}).status, 200);
}

}  // namespace
}  // namespace quarn::test
