// What clients of the whole service share, over HTTP behind a local proxy (clients told apart by
// X-Forwarded-For): one client holding unfinished bodies leaves the others' sign-ins,
// registrations and uploads working, and anonymous pages answer while the database stalls.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "appapi/service_fixture.h"
#include "auth/core/sessions.h"
#include "auth/db/connect_options.h"
#include "auth/server/client_address.h"
#include "wait/eventually.h"

namespace quarn::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMallory = "198.51.100.7";
constexpr const char* kBob = "203.0.113.9";
// The whole service under a crowd of requests on a loaded machine: generous, as it only bounds a
// failing test.
constexpr auto kPatience = 30s;

std::string upload_body(std::string_view id) {
  return R"({"id":")" + std::string(id) +
         R"(","repoPath":"/r","repoName":"r","headBranch":"main","scannedAt":5,)"
         R"("analyzedCommits":1,"codeOnly":false,"durationMs":2,"summary":{"critical":0,)"
         R"("high":1,"medium":2,"low":3,"trackedFiles":9},"report":{"b":1,"a":2}})";
}

// Requests that send all of a body but its last byte and then hold the connection open.
class Unfinished {
 public:
  Unfinished(uint16_t port) : port_(port) {}
  ~Unfinished() { release(); }
  void add(std::string head, const std::string& body) {
    senders_.emplace_back([this, head = std::move(head), &body] {
      RawConnection raw(port_);
      raw.send_all(head);
      raw.send_all(std::string_view(body).substr(0, body.size() - 1));
      while (!released_) std::this_thread::sleep_for(10ms);
    });
  }
  void release() {
    released_ = true;
    for (std::thread& t : senders_) t.join();
    senders_.clear();
  }

 private:
  uint16_t port_;
  std::atomic<bool> released_{false};
  std::vector<std::thread> senders_;
};

class SharedLimits : public ServiceTest {
 protected:
  void SetUp() override {
    // A public https address: forwarding headers from loopback count. The held bodies stay held
    // for as long as the test runs.
    start(auth::ServiceConfig{"https://quarn.example"}, {}, nullptr,
          {.body_grace = 600s, .body_window = 600s, .body_budget = budget_});
  }
  std::shared_ptr<http::BodyBudget> budget_ = std::make_shared<http::BodyBudget>();
};

TEST_F(SharedLimits, OneClientsUnfinishedBodiesLeaveOthersSignInsAndUploadsWorking) {
  const db::UserRow mallory_row = account("m@x.org", "m password");
  const std::string mallory = auth::issue_session(*state_, mallory_row).value();
  // Her uploads are charged to her account, her other bodies to her network.
  const std::string uploads = http::account_party(mallory_row.id);
  const std::string network = server::client_network(kMallory);
  account("bob@x.org", "bob password", "Bob");
  const std::string bob = auth::issue_session(*state_, account("b2@x.org", "b2 password")).value();

  const std::string upload(8 * 1024 * 1024, ' ');
  const std::string form(2 * 1024 * 1024, 'a');
  Unfinished held(port_);
  for (int i = 0; i < 4; ++i) {
    held.add("POST /app/scans HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + std::string(kMallory) +
                 "\r\nAuthorization: Bearer " + mallory +
                 "\r\nContent-Type: application/json\r\nContent-Length: 8388608\r\n\r\n",
             upload);
  }
  for (int i = 0; i < 16; ++i) {
    held.add(
        "POST /prefs/language HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + std::string(kMallory) +
            "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 2097152\r\n\r\n",
        form);
  }
  // (Each held body is all but its last byte.)
  ASSERT_TRUE(eventually([&] { return budget_->held_by(uploads) >= upload.size() - 1; }, kPatience))
      << budget_->held_by(uploads);

  // Without a token the upload is refused from its head: never told to go on.
  RawConnection tokenless(port_);
  tokenless.send_all(
      "POST /app/scans HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + std::string(kMallory) +
      "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
      "Content-Length: 8388607\r\n\r\n");
  const std::string refused = tokenless.read_all(10s);
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 401 ")) << refused;
  EXPECT_EQ(refused.find("100 Continue"), std::string::npos) << refused;

  const std::string from_bob = "X-Forwarded-For: " + std::string(kBob);
  for (int round = 0; round < 3; ++round) {
    HttpResult sign_in =
        post_form("/login", "email=bob%40x.org&password=bob+password&state=", {from_bob});
    EXPECT_EQ(sign_in.status, 303) << sign_in.body;
    EXPECT_TRUE(session_from(sign_in)) << round;
    HttpResult joined = post_form(
        "/register",
        "email=new" + std::to_string(round) + "%40x.org&password=new+password&state=", {from_bob});
    EXPECT_EQ(joined.status, 303) << joined.body;
    HttpResult stored = post_json("/app/scans", upload_body("scan" + std::to_string(round)),
                                  {from_bob, bearer(bob)});
    EXPECT_EQ(stored.status, 200) << stored.body;
  }
  // All the while the first client held its shares, and no more.
  EXPECT_GE(budget_->held_by(uploads), upload.size() - 1);
  EXPECT_LE(budget_->held_by(uploads), budget_->client_share());
  EXPECT_LE(budget_->held_by(network), budget_->client_share());
  held.release();
  EXPECT_TRUE(eventually([&] { return budget_->held() == 0; }, kPatience)) << budget_->held();
}

// The minimum pace at a fifth of a second's window, so that bodies held at that pace show within
// seconds.
server::ServeOptions quick_pace() {
  return {.body_grace = 200ms, .body_window = 200ms, .body_window_bytes = 2048};
}

// Sends a body the way a steady line does: `rate` bytes a second, in pieces ten times a second,
// until it is sent or `stop` is set. Nothing else is read.
void send_steadily(RawConnection& raw, std::string_view data, std::size_t rate,
                   const std::atomic<bool>* stop = nullptr) {
  const std::size_t piece = std::max<std::size_t>(1, rate / 10);
  auto next = std::chrono::steady_clock::now();
  while (!data.empty() && !(stop && *stop)) {
    const std::size_t n = std::min(piece, data.size());
    if (!raw.send_all(data.substr(0, n))) return;
    data.remove_prefix(n);
    next += 100ms;
    std::this_thread::sleep_until(next);
  }
}

class SlowLines : public ServiceTest {
 protected:
  // A public https address: forwarding headers from loopback count.
  void SetUp() override {
    server::ServeOptions options = quick_pace();
    options.body_budget = budget_;
    start(auth::ServiceConfig{"https://quarn.example"}, {}, nullptr, std::move(options));
  }
  std::shared_ptr<http::BodyBudget> budget_ = std::make_shared<http::BodyBudget>();
};

// A line that keeps the minimum pace is never cut, however long its body takes: an 8 MiB scan
// over a steady 100 kB/s line takes 84 s, a 1 MiB scan over 20 kB/s 52 s. At the service's own
// limits: no shorter run shows a limit on the whole body's time (that cut the first at 60 s).
class HonestSlowLines : public ServiceTest {};

TEST_F(HonestSlowLines, UploadsAreStoredWhateverTheyTake) {
  const std::string token = auth::issue_session(*state_, account("s@x.org", "s password")).value();
  struct Line {
    std::size_t bytes, rate;
    std::string id;
    std::string answer;
  } lines[] = {{8 * 1024 * 1024, 100'000, "eight"}, {1024 * 1024, 20'000, "one"}};
  std::vector<std::thread> senders;
  for (Line& line : lines) {
    senders.emplace_back([&, line = &line] {
      std::string body = upload_body(line->id);
      body.insert(body.size() - 1, std::string(line->bytes - body.size(), ' '));
      RawConnection raw(port_);
      raw.send_all("POST /app/scans HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n");
      send_steadily(raw, body, line->rate);
      line->answer = raw.read_until("\r\n\r\n", 30s);
    });
  }
  for (std::thread& t : senders) t.join();
  for (const Line& line : lines) {
    EXPECT_TRUE(line.answer.starts_with("HTTP/1.1 200 ")) << line.id << ": " << line.answer;
  }
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM scans"), "2");
}

// Strangers that keep their whole shares of the body budget alive at the minimum pace, starting
// a new body whenever one ends, leave room for another client's whole upload: once a fourth
// party has a body in flight, each may hold only one upload's worth, and what they hold beyond it
// comes back at their next bytes; and any number of addresses of one network hold one share.
TEST_F(SlowLines, StrangersHoldingTheirSharesLeaveRoomForAnothersUpload) {
  const std::string token = auth::issue_session(*state_, account("v@x.org", "v password")).value();
  const std::string form(2 * 1024 * 1024, 'a');
  struct Case {
    const char* what;
    const char* id;  // of the upload
    std::vector<std::string> strangers;
  };
  std::vector<std::string> one_network;
  for (int i = 1; i <= 10; ++i) one_network.push_back("198.51.100." + std::to_string(i));
  const Case cases[] = {
      {"three networks", "slow1", {"198.51.100.1", "198.51.101.1", "198.51.102.1"}},
      {"ten addresses of one network", "slow2", one_network}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> stop{false};
    std::vector<std::thread> holders;
    for (const std::string& stranger : c.strangers) {
      for (int i = 0; i < 5; ++i) {
        holders.emplace_back([&, stranger] {
          while (!stop) {
            RawConnection raw(port_);
            raw.send_all(
                "POST /prefs/language HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + stranger +
                "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: 2097152\r\n\r\n");
            const std::size_t fast = form.size() - 256 * 1024;
            raw.send_all(std::string_view(form).substr(0, fast));
            // Then just above the minimum pace, for as long as the test runs.
            send_steadily(raw, std::string_view(form).substr(fast), 3 * 2048 * 5 / 2, &stop);
            std::this_thread::sleep_for(100ms);  // a body refused: another, but not at once
          }
        });
      }
    }
    // Their networks hold their shares; with another's upload, more than the budget.
    std::set<std::string> networks;
    for (const std::string& stranger : c.strangers)
      networks.insert(server::client_network(stranger));
    ASSERT_TRUE(eventually(
        [&] {
          for (const std::string& network : networks) {
            if (budget_->held_by(network) < 8 * 1024 * 1024 + 512 * 1024) return false;
          }
          return true;
        },
        kPatience))
        << budget_->held();

    std::string scan = upload_body(c.id);
    scan.insert(scan.size() - 1, std::string(8 * 1024 * 1024 - scan.size(), ' '));
    HttpResult stored =
        post_json("/app/scans", scan, {"X-Forwarded-For: 203.0.113.9", bearer(token)});
    EXPECT_EQ(stored.status, 200) << stored.body;
    stop = true;
    for (std::thread& t : holders) t.join();
    ASSERT_TRUE(eventually([&] { return budget_->held() == 0; }, kPatience)) << budget_->held();
  }
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM scans"), "2");
}

// A listening socket that never accepts: a database that takes connections and never answers.
class StalledDatabase {
 public:
  StalledDatabase() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), size);
    ::listen(fd_, 64);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
  }
  ~StalledDatabase() { wake(); }
  uint16_t port() const { return port_; }
  // Refuses everything from now on: the waiting connections fail.
  void wake() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class StalledDatabasePages : public ServiceTest {
 protected:
  void SetUp() override {
    db::ConnectOptions options = db::parse_database_url(db_.url()).value();
    options.port = stalled_.port();
    // A public https address: forwarding headers from loopback count, so that the crowd below
    // comes from clients of several networks, each with a session of its own (the workers are
    // shared out by session or client, and by network).
    start(auth::ServiceConfig{"https://quarn.example"}, {},
          db::Pool::create(options, {.acquire_timeout = 600s}));
  }
  StalledDatabase stalled_;
};

// A visitor without a session cookie gets the landing, sign-in and legal pages while every
// worker waits for the database: those pages need none.
TEST_F(StalledDatabasePages, AnonymousPagesAnswerWhileEveryWorkerWaits) {
  std::atomic<int> finished{0};
  std::vector<std::thread> waiting;
  for (int i = 0; i < 6; ++i) {
    waiting.emplace_back([&, i] {
      get("/dashboard", {cookie(std::string(63, 'a') + static_cast<char>('a' + i)),
                         "X-Forwarded-For: 198.51." + std::to_string(100 + i) + ".1"});
      ++finished;
    });
  }
  ASSERT_TRUE(eventually(
      [&] { return state_->pool->stats().open + state_->pool->stats().waiting >= 4; }, kPatience));
  for (const char* path : {"/", "/login", "/imprint", "/privacy", "/terms", "/login?state=x"}) {
    HttpResult page = get(path);
    EXPECT_EQ(page.status, 200) << path << " " << page.error;
  }
  EXPECT_EQ(finished.load(), 0) << "the pages came while the database stalled";
  stalled_.wake();
  for (std::thread& t : waiting) t.join();
}

}  // namespace
}  // namespace quarn::test
