// The signed-in pages against a real MariaDB, for load and latency runs: stores a user with 60
// scans over 12 repositories (the scans of "git" carry the given report, the latest one
// compared with the one before), prints the session cookie and the keys, and serves until
// SIGINT or SIGTERM. GET /bench/times answers the median and p90 handler time of each page.
// Usage: quarn-dashboard-bench-server DATABASE_URL REPORT_JSON_FILE [io threads] [workers]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "auth/core/accounts.h"
#include "auth/core/profile.h"
#include "auth/core/sessions.h"
#include "auth/db/scan_store.h"
#include "auth/db/schema.h"
#include "auth/records/detail_report.h"
#include "auth/server/dashboard_handlers.h"
#include "auth/server/extract.h"
#include "auth/server/server.h"
#include "json/read.h"

namespace {

using namespace quarn;
using Steady = std::chrono::steady_clock;

class Timings {
 public:
  void add(const std::string& page, double ms) {
    std::lock_guard lock(mutex_);
    times_[page].push_back(ms);
  }
  std::string report() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (auto& [page, v] : times_) {
      std::sort(v.begin(), v.end());
      char line[200];
      std::snprintf(line, sizeof line, "%-10s n=%zu median %.2f ms p90 %.2f ms\n", page.c_str(),
                    v.size(), v[v.size() / 2], v[v.size() * 9 / 10]);
      out += line;
    }
    times_.clear();
    return out;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<double>> times_;
};

template <class F>
http::Response timed(Timings& timings, const char* page, F&& handler) {
  const auto start = Steady::now();
  http::Response r = handler();
  timings.add(page, std::chrono::duration<double, std::milli>(Steady::now() - start).count());
  return r;
}

records::UploadScan scan(std::string key, std::string repo, int64_t at, uint32_t n,
                         json::Value report) {
  records::UploadScan s;
  s.id = std::move(key);
  s.repo_name = std::move(repo);
  s.repo_path = "/home/bench/src/" + s.repo_name;
  s.head_branch = "main";
  s.scanned_at = at;
  s.analyzed_commits = 1000 + n * 37;
  s.code_only = n % 5 != 0;
  s.duration_ms = 800 + n * 11;
  s.summary = {n % 4, 3 + n % 9, 20 + n % 13, 200 + n, 240 + 2 * n};
  s.report = std::move(report);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DATABASE_URL REPORT_JSON_FILE [io threads] [workers]\n",
                 argv[0]);
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto big = json::parse(text.str());
  if (!big) {
    std::fprintf(stderr, "report: %s\n", big.error().text().c_str());
    return 1;
  }
  auto pool = db::connect_and_migrate(argv[1]);
  if (!pool) {
    std::fprintf(stderr, "database: %s\n", pool.error().text().c_str());
    return 1;
  }
  auto state = auth::AuthState::create(auth::ServiceConfig{}, *pool);
  const std::string email = "bench-" + std::to_string(state->now()) + "@example.org";
  auto user = auth::register_user(*state, email, "bench-password", "Bench User");
  if (!user) return 1;

  // 60 scans, newest first in time: "git" twice with the real report, the rest small.
  const auto small = json::parse(R"({"summary":{"critical":0,"high":0,"medium":0,"low":0,)"
                                 R"("trackedFiles":0,"contributors":0,"bugfixCommits":0},)"
                                 R"("files":[]})");
  const int64_t now = state->now();
  for (uint32_t i = 0; i < 58; ++i) {
    auto stored = db::store_scan(*state->pool, user->id,
                                 scan("s" + std::to_string(i), "repo-" + std::to_string(i % 11),
                                      now - 3600 * (i + 3), i, *small),
                                 now);
    if (!stored) return 1;
  }
  for (auto [key, at] :
       {std::pair{"git-previous", now - 7200}, std::pair{"git-latest", now - 60}}) {
    if (!db::store_scan(*state->pool, user->id, scan(key, "git", at, 99, *big), now)) return 1;
  }
  const std::string token = auth::issue_session(*state, *user).value();

  server::Runtime::Options options;
  if (argc > 3) options.io_threads = static_cast<unsigned>(std::atoi(argv[3]));
  if (argc > 4) options.worker_threads = static_cast<unsigned>(std::atoi(argv[4]));
  auto runtime = server::Runtime::create(options);
  if (!runtime) return 1;
  auto listener = server::bind_listener(*runtime.value(), "127.0.0.1", 0);
  if (!listener) {
    std::fprintf(stderr, "bind: %s\n", listener.error().c_str());
    return 1;
  }
  // The service's own handlers, each timed from the request's arrival at the handler to its
  // finished answer.
  static Timings timings;
  auto router = std::make_shared<server::Router>();
  // The pages' own work, as the pool of heavy work runs it for the signed-in user.
  const records::UserProfile profile = auth::clone_user(*user);
  router->get("/dashboard", [state, profile](http::Request& r) {
    return timed(timings, "dashboard", [&] {
      return server::dashboard_page(*state, profile, pages::page_lang(r.headers));
    });
  });
  router->get("/scan/:key", [state, profile](http::Request& r) {
    auto key = server::path_text(r, "key");
    if (!key) return std::move(key).error();
    // The latest scan of "git" is compared with the one before; the earlier one has none.
    const char* page = *key == "git-previous" ? "scan-first" : "scan";
    return timed(timings, page, [&] {
      return server::scan_page(*state, profile, pages::page_lang(r.headers), *key);
    });
  });
  router->get("/scan/:key/f/:idx", [state, profile](http::Request& r) {
    auto key = server::path_text(r, "key");
    auto idx = server::path_index(r, "idx");
    if (!key || !idx) return http::status_only(400);
    return timed(timings, "file", [&] {
      return server::scan_file_page(*state, profile, pages::page_lang(r.headers), *key, *idx);
    });
  });
  // The parts of a file page: the stored row's fetch and the report's read.
  router->get("/bench/parts/:key", [state, user = *user](http::Request& r) {
    auto key = server::path_text(r, "key");
    if (!key) return std::move(key).error();
    const auto start = Steady::now();
    auto row = db::find_user_scan(*state->pool, user.id, *key);
    const auto fetched = Steady::now();
    if (!row) return http::status_only(404);
    auto report = records::parse_detail_report(row->report_json);
    const auto read = Steady::now();
    timings.add("fetch", std::chrono::duration<double, std::milli>(fetched - start).count());
    const auto t0 = Steady::now();
    (void)state->pool->execute(
        "SELECT LENGTH(report_json) AS n FROM scans WHERE user_id = ? AND scan_key = ?",
        {user.id, std::string_view(*key)});
    timings.add("length", std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
    timings.add("read", std::chrono::duration<double, std::milli>(read - fetched).count());
    return http::status_only(report ? 200 : 500);
  });
  router->get("/bench/times",
              [](http::Request&) { return http::plain_text(200, timings.report()); });
  std::printf("cookie quarn_session=%s\nscan git-latest\nlistening on %u\n", token.c_str(),
              static_cast<unsigned>(listener->port()));
  std::fflush(stdout);
  server::serve(*runtime.value(), std::move(listener).value(), router);
  int signal = 0;
  sigwait(&stop, &signal);
  runtime.value()->shutdown();
  // The user goes with its sessions and scans.
  (void)state->pool->execute("DELETE FROM users WHERE id = ?", {user->id});
  return 0;
}
