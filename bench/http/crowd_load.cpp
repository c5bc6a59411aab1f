// What heavy accounts leave of the account service (quarn-server) to another user, read from the
// outside:
//   quarn-crowd-load PORT PID KIND ACCOUNTS CLIENTS SECONDS [SCANS]
// Registers ACCOUNTS heavy accounts and another user with one small scan. KIND says what each
// heavy account holds and what its CLIENTS clients do for SECONDS, every request from an address
// of its own (X-Forwarded-For, spread over many /24 networks; the service must trust it):
//   lists        SCANS small scans (default 20,000); GET /dashboard/scans and /dashboard in turn
//   exports      4 scans of about 8 MiB; GET /account/export, read as fast as it comes, again
//   slowexports  4 scans of about 8 MiB; GET /account/export, its first kilobyte read, then
//                nothing until the end (one export a client)
//   pages        4 scans of about 8 MiB; their scan pages and file pages in turn
//   uploads      8 MiB scan uploads, one after another
//   mixed        4 scans of about 8 MiB; the clients take the four loads above in turn (pages,
//                exports, lists, uploads)
// Meanwhile another user, from addresses of its own, asks for its /dashboard, its scan page and
// the start of its export (the first byte of the body), and signs in (POST /login, each from an
// address of its own): each of the four one request after another (at most one every 100 ms), the
// four at once; and a client of a third user uploads 8 MiB scans one after another. The same is
// measured first for 10 s with no crowd (the reference, in the same run). Printed: those times
// (median, p99), how the uploads were answered, the crowd's answers, and the server's resident
// memory before the crowd, at its highest and after it has gone.
#include <sys/socket.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "load_client.h"

namespace {

using namespace quarn::bench;

// A small scan of repository `repo`, with the id `id`.
std::string small_upload(long id, long repo) {
  const std::string name = "repo-" + std::to_string(repo);
  return R"({"id":")" + std::to_string(id) + R"(","repoPath":"/src/)" + name + R"(","repoName":")" +
         name + R"(","headBranch":"main","scannedAt":)" + std::to_string(1700000000 - id % 100000) +
         R"(,"analyzedCommits":1000,"codeOnly":true,"durationMs":900,"summary":{"critical":1,)"
         R"("high":2,"medium":3,"low":40,"trackedFiles":46},"report":{"files":[],"summary":{}}})";
}

// Uploads `count` small scans for `token` on eight connections at once; false when one fails.
bool small_scans(uint16_t port, const std::string& token, long count) {
  std::atomic<long> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> senders;
  for (int t = 0; t < 8; ++t) {
    senders.emplace_back([&, t] {
      int fd = connect_loopback(port);
      for (long i; ok && (i = next.fetch_add(1)) < count;) {
        send_all(fd, post("/app/scans", "application/json", small_upload(1000000 + i, i % 97),
                          "Authorization: Bearer " + token + "\r\nX-Forwarded-For: 10.9.8." +
                              std::to_string(t) + "\r\n"));
        const Answer a = read_answer(fd);
        if (a.status != 200) {
          if (ok.exchange(false)) std::fprintf(stderr, "upload %ld: %s\n", i, a.head.c_str());
        }
      }
      close(fd);
    });
  }
  for (std::thread& t : senders) t.join();
  return ok;
}

// The address of a heavy account's client for its n-th request: every request from another
// /24, so that nothing but the account tells the crowd apart.
std::string crowd_address(int account, int client, long n) {
  return "10." + std::to_string(40 + account) + "." + std::to_string((client + n * 13) % 250) +
         "." + std::to_string(1 + client % 250);
}

// Reads an answer's head and the first byte of its body, then stops: its status.
int first_byte(int fd) {
  std::string data;
  char buf[4096];
  std::size_t end;
  while ((end = data.find("\r\n\r\n")) == std::string::npos || data.size() <= end + 4) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return data.size() > 12 ? std::atoi(data.c_str() + 9) : 0;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return std::atoi(data.c_str() + 9);
}

struct Probe {
  Times dashboard, scan, export_start, login;
  std::string failures;  // answers other than the expected, by what was asked
  int uploads = 0, stored = 0;
  std::string upload_answers;
};

struct Other {
  std::string token, email, scan_key;
  std::string uploader;  // the third user's token
};

// Each of the other user's loads starts a request at most this often (QUARN_CROWD_PACE_MS, 100 by
// default: a person in a hurry): the same pace whatever the build, so that a build that answers one
// kind faster does not have the other user ask more of its own share (which its other kinds would
// then wait behind) than another build. A user that asks without pause is a crowd of its own, and
// is served its share like one.
std::chrono::milliseconds pace() {
  const char* set = std::getenv("QUARN_CROWD_PACE_MS");
  return std::chrono::milliseconds(set ? std::atol(set) : 100);
}
const std::chrono::milliseconds kPace = pace();

// One of the other user's loads: `make(n)` is its n-th request, answered `expected` when all is
// well; timed until `until`, on one kept-alive connection.
void timed_loop(uint16_t port, Clock::time_point until, Times& times, std::string& failures,
                std::mutex& m, const char* what, int expected,
                const std::function<std::string(long)>& make) {
  int conn = connect_loopback(port);
  for (long n = 0; Clock::now() < until; ++n) {
    const auto t0 = Clock::now();
    if (!send_all(conn, make(n))) break;
    const int status = read_answer(conn).status;
    const double ms = ms_since(t0);
    {
      std::lock_guard lock(m);
      times.ms.push_back(ms);
      if (status != expected) failures += std::string(what) + ":" + std::to_string(status) + " ";
    }
    if (status == 0) {
      close(conn);
      conn = connect_loopback(port);
    }
    std::this_thread::sleep_until(t0 + kPace);
  }
  close(conn);
}

// The other user's requests until `until`, the four kinds at once.
void probe(uint16_t port, const Other& other, Clock::time_point until, long round, Probe& p) {
  std::mutex m;
  std::vector<std::thread> loads;
  loads.emplace_back([&] {
    timed_loop(port, until, p.dashboard, p.failures, m, "dashboard", 200,
               [&](long) { return signed_in_get("/dashboard", other.token, "10.8.0.1"); });
  });
  loads.emplace_back([&] {
    timed_loop(port, until, p.scan, p.failures, m, "scan", 200, [&](long) {
      return signed_in_get("/scan/" + other.scan_key, other.token, "10.8.0.1");
    });
  });
  loads.emplace_back([&] {
    timed_loop(port, until, p.login, p.failures, m, "login", 303, [&](long n) {
      return post("/login", "application/x-www-form-urlencoded",
                  "email=" + other.email + "&password=bench+password&state=",
                  "X-Forwarded-For: " + client_of(300000 + round * 100000 + n) + "\r\n");
    });
  });
  // The start of the export, each on a connection of its own (the rest is not read).
  while (Clock::now() < until) {
    int fd = connect_loopback(port);
    const auto t0 = Clock::now();
    send_all(fd, signed_in_get("/account/export", other.token, "10.8.0.3"));
    const int status = first_byte(fd);
    const double ms = ms_since(t0);
    close(fd);
    {
      std::lock_guard lock(m);
      p.export_start.ms.push_back(ms);
      if (status != 200) p.failures += "export:" + std::to_string(status) + " ";
    }
    std::this_thread::sleep_until(t0 + kPace);
  }
  for (std::thread& t : loads) t.join();
}

// The third user's 8 MiB uploads until `until`, from a client of their own.
void uploader(uint16_t port, const Other& other, Clock::time_point until, Probe& p) {
  for (int r = 0; Clock::now() < until; ++r) {
    const std::string body = upload_of_size(r % 3, 8 * 1024 * 1024 - 1024);
    int conn = connect_loopback(port);
    std::thread sender([&] {
      send_all(conn, post("/app/scans", "application/json", body,
                          "Authorization: Bearer " + other.uploader +
                              "\r\nX-Forwarded-For: 10.8.0.2\r\n"));
    });
    const int status = read_answer(conn).status;
    shutdown(conn, SHUT_RDWR);
    sender.join();
    close(conn);
    ++p.uploads;
    p.stored += status == 200;
    if (status != 200) p.upload_answers += std::to_string(status) + " ";
  }
}

void print_probe(const char* label, Probe& p) {
  std::printf("  %s: /dashboard %s\n", label, p.dashboard.line().c_str());
  std::printf("  %s: own scan page %s\n", label, p.scan.line().c_str());
  std::printf("  %s: start of own export %s\n", label, p.export_start.line().c_str());
  std::printf("  %s: POST /login %s\n", label, p.login.line().c_str());
  std::printf("  %s: 8 MiB uploads stored %d of %d%s%s%s%s\n", label, p.stored, p.uploads,
              p.upload_answers.empty() ? "" : " (others answered ", p.upload_answers.c_str(),
              p.upload_answers.empty() ? "" : ")",
              p.failures.empty() ? "" : ("; unexpected answers: " + p.failures).c_str());
}

// One heavy client until `stop`.
void crowd_client(uint16_t port, const std::string& kind, int account, int client,
                  const std::string& token, const std::atomic<bool>& stop,
                  std::vector<std::atomic<long>>& by_status) {
  static const char* const kMixed[] = {"pages", "exports", "lists", "uploads"};
  const std::string what = kind == "mixed" ? kMixed[client % 4] : kind;
  auto count = [&](int status) {
    ++by_status[static_cast<std::size_t>(std::clamp(status, 0, 599))];
  };
  if (what == "slowexports") {
    int fd = connect_loopback(port);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    send_all(fd, signed_in_get("/account/export", token, crowd_address(account, client, 0)));
    count(first_byte(fd));
    while (!stop) std::this_thread::sleep_for(50ms);
    close(fd);
    return;
  }
  int conn = connect_loopback(port);
  std::string upload;
  if (what == "uploads") upload = detailed_upload(client % 4, 8 * 1024 * 1024 - 4096);
  for (long n = 0; !stop; ++n) {
    const std::string from = crowd_address(account, client, n);
    std::string request;
    if (what == "lists") {
      request = signed_in_get(n % 2 ? "/dashboard" : "/dashboard/scans", token, from);
    } else if (what == "exports") {
      request = signed_in_get("/account/export", token, from);
    } else if (what == "pages") {
      const std::string key = std::to_string(1700000000000 + n % 4);
      request = signed_in_get(
          n % 2 ? "/scan/" + key : "/scan/" + key + "/f/" + std::to_string(n % 50), token, from);
    } else {
      request = post("/app/scans", "application/json", upload,
                     "Authorization: Bearer " + token + "\r\nX-Forwarded-For: " + from + "\r\n");
    }
    if (!send_all(conn, request)) {
      close(conn);
      conn = connect_loopback(port);
      count(0);
      continue;
    }
    const Answer a = read_answer(conn);
    count(a.status);
    if (a.status == 0 || a.head.find("onnection: close") != std::string::npos) {
      close(conn);
      conn = connect_loopback(port);
    }
  }
  close(conn);
}

int crowd(uint16_t port, long pid, const std::string& kind, int accounts, int clients, int seconds,
          long scans) {
  const std::string tag = std::to_string(::getpid());
  // The other user: one small scan.
  Other other;
  other.email = "other-" + tag + "@bench.invalid";
  {
    int fd = connect_loopback(port);
    other.token = register_user(fd, other.email);
    close(fd);
  }
  if (other.token.empty() || !small_scans(port, other.token, 1)) return 1;
  other.scan_key = "1000000";
  {
    int fd = connect_loopback(port);
    other.uploader = register_user(fd, "uploader-" + tag + "@bench.invalid");
    close(fd);
  }
  if (other.uploader.empty()) return 1;
  // The heavy accounts.
  std::vector<std::string> heavy;
  for (int a = 0; a < accounts; ++a) {
    const std::string email = "heavy" + std::to_string(a) + "-" + tag + "@bench.invalid";
    std::string token;
    if (kind == "lists") {
      int fd = connect_loopback(port);
      token = register_user(fd, email);
      close(fd);
      if (token.empty() || !small_scans(port, token, scans)) return 1;
    } else if (kind == "uploads") {
      int fd = connect_loopback(port);
      token = register_user(fd, email);
      close(fd);
    } else {
      token = user_with_scans(port, email, 4, 8 * 1024 * 1024 - 4096);
    }
    if (token.empty()) return 1;
    heavy.push_back(token);
  }
  std::printf("%s: %d account%s x %d clients for %d s%s\n", kind.c_str(), accounts,
              accounts == 1 ? "" : "s", clients, seconds,
              kind == "lists" ? (", " + std::to_string(scans) + " scans each").c_str() : "");
  // The reference: the other user alone.
  Probe alone;
  {
    const auto until = Clock::now() + 10s;
    std::thread up([&] { uploader(port, other, until, alone); });
    probe(port, other, until, 0, alone);
    up.join();
  }
  const long start = settled_rss(pid);
  std::vector<std::atomic<long>> by_status(600);
  Probe crowded;
  long peak = 0;
  {
    PeakRss watch(pid);
    std::atomic<bool> stop{false};
    std::vector<std::thread> crowd;
    for (int a = 0; a < accounts; ++a) {
      for (int c = 0; c < clients; ++c) {
        crowd.emplace_back([&, a, c] {
          crowd_client(port, kind, a, c, heavy[static_cast<std::size_t>(a)], stop, by_status);
        });
      }
    }
    std::this_thread::sleep_for(3s);  // the crowd under way
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    std::thread up([&] { uploader(port, other, until, crowded); });
    probe(port, other, until, 1, crowded);
    up.join();
    stop = true;
    for (std::thread& t : crowd) t.join();
    peak = watch.peak();
  }
  const long after = settled_rss(pid);
  print_probe("alone  ", alone);
  print_probe("crowded", crowded);
  std::printf("  the crowd's answers: %s\n", statuses_of(by_status).c_str());
  std::printf("  rss %.1f MiB before the crowd, peak +%.1f MiB, after +%.1f MiB\n", mib(start),
              mib(peak - start), mib(after - start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 || argc == 8) {
    const std::string kind = argv[3];
    for (const char* known : {"lists", "exports", "slowexports", "pages", "uploads", "mixed"}) {
      if (kind == known) {
        return crowd(static_cast<uint16_t>(std::atol(argv[1])), std::atol(argv[2]), kind,
                     std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                     argc == 8 ? std::atol(argv[7]) : 20000);
      }
    }
  }
  std::fprintf(stderr,
               "usage: %s PORT PID KIND ACCOUNTS CLIENTS SECONDS [SCANS]\n"
               "  KIND: lists exports slowexports pages uploads mixed\n",
               argv[0]);
  return 2;
}
