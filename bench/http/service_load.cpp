// Loads on the whole account service (quarn-server) that measure what it holds and how it keeps
// up, read from the outside: the server's resident memory from /proc, answers and their times
// from raw loopback connections.
//   quarn-service-load heads PORT PID CONNECTIONS [PATH BYTES]
//     CONNECTIONS connections each send only the head of an 8 MiB scan upload (or of a form of
//     BYTES bytes to PATH); the server's memory before, while they wait and after they have
//     closed.
//   quarn-service-load forms PORT PID CONNECTIONS PAIRS [BYTES]
//     CONNECTIONS clients at once each post a language form of PAIRS pairs ("lang=en&to=%2F"
//     and then empty pairs "a=": 2 MiB for 699,048; with BYTES, one more pair whose value makes
//     the form that long); each answer's time (from the first byte sent to the answer's last
//     received), and the server's highest memory meanwhile and after.
//   quarn-service-load register PORT KEYS REQUESTS
//     Signs KEYS client addresses up with one registration attempt each (X-Forwarded-For; the
//     service must trust it), then times REQUESTS registrations one after another on one
//     connection, the addresses taken in turn.
//   quarn-service-load begins PORT PID COUNT ADDRESSES
//     COUNT desktop sign-ins begun and never finished, from ADDRESSES client addresses in turn
//     (X-Forwarded-For; the service must trust it), on four connections; how many were answered
//     200, and the server's memory before and at its highest.
//   quarn-service-load seed PORT SCANS
//     Registers a user, uploads SCANS small scans for it and prints "cookie quarn_session=...".
//   quarn-service-load export PORT PID SCANS BYTES CLIENTS
//     Registers a user with SCANS scans whose reports are about BYTES each, then CLIENTS clients
//     at once download the account export (reading as fast as they can); the server's memory
//     before, at its highest meanwhile, and after.
//   quarn-service-load conns PORT COUNT
//     COUNT connections from one client address (X-Forwarded-For; the service must trust it) each
//     send the head of a 1 MiB language form and wait; meanwhile another address's GET /imprint
//     is timed 21 times, each on a connection of its own.
//   quarn-service-load signins PORT PID COUNT
//     COUNT sign-ins with a wrong password at once (each from an address of its own); the
//     server's memory before, at its highest and after.
//   quarn-service-load pages PORT PID CLIENTS SECONDS [fresh]
//     Registers two users: the first with 4 scans of about 8 MiB (reports of about 5,600 files
//     with every key the desktop program writes), the second with one small scan. Then CLIENTS
//     clients of the first user, from two addresses (X-Forwarded-For; the service must trust it),
//     read its scan pages and file pages for SECONDS, while another address asks for the second
//     user's /dashboard and signs it in (POST /login, each from an address of its own), one
//     request after another; the times of those, the crowd's answers, and the server's memory
//     before, at its highest and after. Before the crowd, each page's time one at a time; with
//     CLIENTS 0, the other user's times with nothing else going on. With `fresh`, each of the
//     crowd opens a new connection for every request (as a client would that tries to shed what
//     the server remembers of a connection); else it keeps its connection (a new one when the
//     server closes it). With `rotating`, each request of the crowd comes from a new /64 of one
//     /48 (as a crowd would that takes a new address each time to shed what the server remembers
//     of a client).
//   quarn-service-load stalled PORT PID COUNT SECONDS
//     Registers a user with 4 scans of about 8 MiB; COUNT downloads of its export at once from
//     two addresses (X-Forwarded-For), each reader taking its first kilobyte and then nothing for
//     SECONDS; how they were answered, and the server's memory before, at its highest meanwhile
//     and after the readers closed.
//   quarn-service-load strangers PORT HOLDERS ROUNDS
//     HOLDERS client addresses (X-Forwarded-For; the service must trust it) each keep five 2 MiB
//     language forms in flight at just above the minimum pace (16 KiB a second each), starting
//     another whenever one ends; meanwhile another address uploads an 8 MiB scan ROUNDS times,
//     one after another: each upload's answer and time.
//   quarn-service-load slowline PORT BYTES RATE
//     Uploads one scan of BYTES bytes at a steady RATE bytes a second (in pieces ten times a
//     second): its answer and how long it took.
//   quarn-service-load held PORT PID COUNT
//     Registers a user with 4 scans of about 8 MiB; COUNT connections, each from a /64 of its own
//     within one /48 (X-Forwarded-For), ask for its scan pages at once, then each asks again at
//     once: how they were answered, how many repeats were kept waiting, and the server's memory
//     before, at its highest and after they closed.
//   quarn-service-load floods PORT PID COUNT48 COUNT24
//     Two desktop sign-ins begun, one from inside 2001:db8:1::/48 and one from another network;
//     then COUNT48 begins from the other /64s of that /48 and COUNT24 from as many IPv4 /24s, while
//     another user's POST /login is timed (first alone, the reference): whether the two are still
//     pending, the floods' answers, and the memory.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "load_client.h"

namespace {

using namespace quarn::bench;

int heads(uint16_t port, long pid, int connections, std::string_view path, long bytes) {
  const long start = settled_rss(pid);
  const bool form = path != "/app/scans";
  const std::string head = "POST " + std::string(path) +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
                           (form ? "application/x-www-form-urlencoded" : "application/json") +
                           "\r\nContent-Length: " + std::to_string(bytes) + "\r\n\r\n";
  std::vector<int> fds;
  long peak = 0;
  {
    PeakRss watch(pid);
    for (int i = 0; i < connections; ++i) {
      fds.push_back(connect_loopback(port));
      send_all(fds.back(), head);
    }
    std::this_thread::sleep_for(4s);
    peak = watch.peak();
  }
  const long waiting = rss_kib(pid);
  for (int fd : fds) close(fd);
  const long after = settled_rss(pid);
  std::printf(
      "%d heads of %ld-byte bodies to %s: rss %.1f MiB before, %.1f MiB while they wait (+%.1f, "
      "peak +%.1f), %.1f MiB after they closed (+%.1f)\n",
      connections, bytes, std::string(path).c_str(), mib(start), mib(waiting), mib(waiting - start),
      mib(peak - start), mib(after), mib(after - start));
  return 0;
}

int forms(uint16_t port, long pid, int connections, long pairs, long bytes) {
  std::string body = "lang=en&to=%2F";
  body.reserve(static_cast<std::size_t>(std::max(pairs * 3, bytes)));
  for (long i = 2; i < pairs; ++i) body += "&a=";
  // Or few pairs, the last one's value making up the size.
  if (bytes > 0 && static_cast<std::size_t>(bytes) > body.size() + 3) {
    body += "&a=";
    body.append(static_cast<std::size_t>(bytes) - body.size(), 'x');
  }
  const std::string request = post("/prefs/language", "application/x-www-form-urlencoded", body);
  const long start = settled_rss(pid);
  std::vector<double> times(connections);
  std::vector<int> statuses(connections);
  long peak = 0;
  {
    PeakRss watch(pid);
    std::vector<int> fds;
    for (int i = 0; i < connections; ++i) fds.push_back(connect_loopback(port));
    std::atomic<int> ready{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < connections; ++i) {
      clients.emplace_back([&, i] {
        ++ready;
        while (ready.load() < connections) std::this_thread::yield();
        const auto t0 = Clock::now();
        // The answer may come before the whole body is sent: it is read meanwhile, and its time
        // is when it arrived.
        std::thread sender([&] { send_all(fds[i], request); });
        Answer a = read_answer(fds[i]);
        times[i] = ms_since(t0);
        statuses[i] = a.status;
        sender.join();
      });
    }
    for (std::thread& t : clients) t.join();
    for (int fd : fds) close(fd);
    peak = watch.peak();
  }
  const long after = settled_rss(pid);
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  std::string codes;
  for (int s : statuses) {
    if (codes.find(std::to_string(s)) == std::string::npos) codes += std::to_string(s) + " ";
  }
  std::printf(
      "%d forms of %ld pairs (%zu bytes) at once: answers %sin median %.1f ms, slowest "
      "%.1f ms; rss %.1f MiB before, peak +%.1f MiB, after +%.1f MiB\n",
      connections, pairs, body.size(), codes.c_str(), sorted[sorted.size() / 2], sorted.back(),
      mib(start), mib(peak - start), mib(after - start));
  return 0;
}

std::string registration(long key) {
  return post("/register", "application/x-www-form-urlencoded",
              "email=not-an-address&password=bench+password&state=",
              "X-Forwarded-For: " + client_of(key) + "\r\n");
}

int register_keys(uint16_t port, long keys, long requests) {
  // Every address once, on a few connections at a time.
  const auto fill_start = Clock::now();
  std::atomic<long> next{0};
  std::vector<std::thread> fillers;
  for (int t = 0; t < 4; ++t) {
    fillers.emplace_back([&] {
      int fd = connect_loopback(port);
      for (long k; (k = next.fetch_add(1)) < keys;) {
        send_all(fd, registration(k));
        if (read_answer(fd).status != 200) {
          std::fprintf(stderr, "registration %ld was not answered 200\n", k);
          std::exit(1);
        }
      }
      close(fd);
    });
  }
  for (std::thread& t : fillers) t.join();
  const double fill_ms = ms_since(fill_start);
  // Then one client, one request at a time, the addresses in turn.
  int fd = connect_loopback(port);
  const auto start = Clock::now();
  for (long i = 0; i < requests; ++i) {
    send_all(fd, registration(i % keys));
    if (read_answer(fd).status != 200) {
      std::fprintf(stderr, "registration was not answered 200\n");
      return 1;
    }
  }
  const double ms = ms_since(start);
  close(fd);
  std::printf(
      "/register with %ld client addresses known: %.0f req/s one at a time (%ld requests "
      "in %.0f ms; the %ld addresses took %.1f s to record)\n",
      keys, requests * 1000.0 / ms, requests, ms, keys, fill_ms / 1000.0);
  return 0;
}

int begins(uint16_t port, long pid, long count, long addresses) {
  const long start = settled_rss(pid);
  std::atomic<long> next{0}, answered{0};
  long peak = 0;
  const auto t0 = Clock::now();
  {
    PeakRss watch(pid);
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
      clients.emplace_back([&] {
        int fd = connect_loopback(port);
        for (long i; (i = next.fetch_add(1)) < count;) {
          send_all(fd, post("/app/session/begin", "application/json", "",
                            "X-Forwarded-For: " + client_of(i % addresses) + "\r\n"));
          if (read_answer(fd).status == 200) ++answered;
        }
        close(fd);
      });
    }
    for (std::thread& t : clients) t.join();
    peak = watch.peak();
  }
  std::printf(
      "%ld sign-ins begun from %ld addresses in %.1f s: %ld answered 200; rss %.1f MiB "
      "before, peak +%.1f MiB\n",
      count, addresses, ms_since(t0) / 1000.0, answered.load(), mib(start), mib(peak - start));
  return 0;
}

int seed(uint16_t port, int scans) {
  int fd = connect_loopback(port);
  const std::string token =
      register_user(fd, "bench-" + std::to_string(::getpid()) + "@bench.invalid");
  if (token.empty()) return 1;
  for (int i = 0; i < scans; ++i) {
    const std::string repo = "repo-" + std::to_string(i % 11);
    const std::string body =
        R"({"id":")" + std::to_string(1700000000000 + i) + R"(","repoPath":"/src/)" + repo +
        R"(","repoName":")" + repo + R"(","headBranch":"main","scannedAt":)" +
        std::to_string(1700000000 - 3600 * i) +
        R"(,"analyzedCommits":1000,"codeOnly":true,"durationMs":900,"summary":{"critical":1,)"
        R"("high":2,"medium":3,"low":40,"trackedFiles":46},"report":{"files":[],"summary":{}}})";
    send_all(fd, post("/app/scans", "application/json", body,
                      "Authorization: Bearer " + token + "\r\n"));
    if (read_answer(fd).status != 200) {
      std::fprintf(stderr, "upload %d failed\n", i);
      return 1;
    }
  }
  close(fd);
  std::printf("cookie quarn_session=%s\n", token.c_str());
  return 0;
}

int exports(uint16_t port, long pid, int scans, long bytes, int clients) {
  int fd = connect_loopback(port);
  const std::string token =
      register_user(fd, "export-" + std::to_string(::getpid()) + "@bench.invalid");
  if (token.empty()) return 1;
  for (int i = 0; i < scans; ++i) {
    send_all(fd, post("/app/scans", "application/json",
                      upload_of_size(i, static_cast<std::size_t>(bytes)),
                      "Authorization: Bearer " + token + "\r\n"));
    if (read_answer(fd).status != 200) {
      std::fprintf(stderr, "upload %d failed\n", i);
      return 1;
    }
  }
  close(fd);
  const std::string request =
      "GET /account/export HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: "
      "quarn_session=" +
      token + "\r\nConnection: close\r\n\r\n";
  const long start = settled_rss(pid);
  std::vector<std::size_t> received(clients);
  long peak = 0;
  const auto t0 = Clock::now();
  {
    PeakRss watch(pid);
    std::vector<std::thread> readers;
    for (int c = 0; c < clients; ++c) {
      readers.emplace_back([&, c] {
        int conn = connect_loopback(port);
        send_all(conn, request);
        char buf[1 << 16];
        for (ssize_t n; (n = recv(conn, buf, sizeof buf, 0)) > 0;) {
          received[c] += static_cast<std::size_t>(n);
        }
        close(conn);
      });
    }
    for (std::thread& t : readers) t.join();
    peak = watch.peak();
  }
  const double seconds = ms_since(t0) / 1000.0;
  const long after = settled_rss(pid);
  std::printf(
      "%d exports at once of %d scans of %.1f MiB: %.1f MiB each in %.1f s; rss %.1f MiB before, "
      "peak +%.1f MiB, after +%.1f MiB\n",
      clients, scans, static_cast<double>(bytes) / 1048576.0,
      static_cast<double>(received[0]) / 1048576.0, seconds, mib(start), mib(peak - start),
      mib(after - start));
  return 0;
}

// How the crowd of `pages` comes: on connections it keeps, a new connection for every request,
// or on kept connections with every request from a new /64 of one /48 (X-Forwarded-For).
enum class Crowd { kept, fresh, rotating };

// Whether the answer's head asks to close the connection.
bool closes(const Answer& a) {
  std::string lower = a.head;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  return lower.find("\r\nconnection: close") != std::string::npos;
}

int pages(uint16_t port, long pid, int clients, int seconds, Crowd crowd_kind) {
  const bool fresh = crowd_kind == Crowd::fresh;
  std::atomic<unsigned> next_slash64{0};
  const std::string owner = user_with_scans(
      port, "pages-" + std::to_string(::getpid()) + "@bench.invalid", 4, 8 * 1024 * 1024 - 4096);
  if (owner.empty()) return 1;
  int fd = connect_loopback(port);
  const std::string other_email = "other-" + std::to_string(::getpid()) + "@bench.invalid";
  const std::string other = register_user(fd, other_email);
  close(fd);
  if (other.empty()) return 1;
  // The pages one at a time first: what one costs with nothing else going on.
  Times scan_alone, file_alone;
  {
    int conn = connect_loopback(port);
    for (int n = 0; n < 8; ++n) {
      const std::string key = std::to_string(1700000000000 + n % 4);
      for (Times* times : {&scan_alone, &file_alone}) {
        const std::string path =
            "/scan/" + key + (times == &file_alone ? "/f/" + std::to_string(n * 7) : "");
        const auto t0 = Clock::now();
        send_all(conn, signed_in_get(path, owner, "10.7.0.9"));
        if (read_answer(conn).status != 200)
          std::fprintf(stderr, "%s not answered 200\n", path.c_str());
        times->ms.push_back(ms_since(t0));
      }
    }
    close(conn);
  }
  const long start = settled_rss(pid);
  std::vector<std::atomic<long>> by_status(600);
  Times dashboard, login;
  long peak = 0;
  {
    PeakRss watch(pid);
    std::atomic<bool> stop{false};
    std::vector<std::thread> crowd;
    for (int c = 0; c < clients; ++c) {
      crowd.emplace_back([&, c] {
        int conn = connect_loopback(port);
        for (long n = c; !stop; ++n) {
          const std::string key = std::to_string(1700000000000 + n % 4);
          const std::string path =
              n % 2 ? "/scan/" + key : "/scan/" + key + "/f/" + std::to_string(n % 50);
          char rotated[64];
          std::snprintf(rotated, sizeof rotated, "2001:db8:1:%x::1", next_slash64++ & 0xffff);
          const std::string from = crowd_kind == Crowd::rotating
                                       ? std::string(rotated)
                                       : "10.7.0." + std::to_string(c % 2);
          if (!send_all(conn, signed_in_get(path, owner, from))) break;
          Answer a = read_answer(conn);
          ++by_status[static_cast<std::size_t>(std::clamp(a.status, 0, 599))];
          if (a.status == 0 || fresh || closes(a)) {
            close(conn);
            conn = connect_loopback(port);
          }
        }
        close(conn);
      });
    }
    std::this_thread::sleep_for(2s);  // the crowd under way
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    int conn = connect_loopback(port);
    for (long n = 0; Clock::now() < until; ++n) {
      auto t0 = Clock::now();
      send_all(conn, signed_in_get("/dashboard", other, "10.8.0.1"));
      if (read_answer(conn).status != 200) std::fprintf(stderr, "dashboard not answered 200\n");
      dashboard.ms.push_back(ms_since(t0));
      t0 = Clock::now();
      send_all(conn, post("/login", "application/x-www-form-urlencoded",
                          "email=" + other_email + "&password=bench+password&state=",
                          "X-Forwarded-For: " + client_of(200000 + n) + "\r\n"));
      if (read_answer(conn).status != 303) std::fprintf(stderr, "sign-in not answered 303\n");
      login.ms.push_back(ms_since(t0));
    }
    close(conn);
    stop = true;
    for (std::thread& t : crowd) t.join();
    peak = watch.peak();
  }
  const long after = settled_rss(pid);
  std::printf("one at a time: a scan page %s, a file page %s\n", scan_alone.line().c_str(),
              file_alone.line().c_str());
  std::printf(
      "%d clients of one user reading its 8 MiB scan pages for %d s%s (answers %s): another "
      "user's GET /dashboard %s, POST /login %s; rss %.1f MiB before, peak +%.1f MiB, after "
      "+%.1f MiB\n",
      clients, seconds,
      fresh                           ? ", a new connection each"
      : crowd_kind == Crowd::rotating ? ", each request from a new /64 of one /48"
                                      : "",
      statuses_of(by_status).c_str(), dashboard.line().c_str(), login.line().c_str(), mib(start),
      mib(peak - start), mib(after - start));
  return 0;
}

int stalled_exports(uint16_t port, long pid, int count, int seconds) {
  const std::string token = user_with_scans(
      port, "stalled-" + std::to_string(::getpid()) + "@bench.invalid", 4, 8 * 1024 * 1024 - 4096);
  if (token.empty()) return 1;
  const long start = settled_rss(pid);
  std::vector<std::atomic<long>> by_status(600);
  std::vector<int> fds;
  long peak = 0, waiting = 0;
  {
    PeakRss watch(pid);
    for (int c = 0; c < count; ++c) {
      int fd = connect_loopback(port);
      // A reader that stops: a small receive window, and nothing taken after the first kilobyte.
      int small = 4096;
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      send_all(fd, signed_in_get("/account/export", token, "10.6.0." + std::to_string(c % 2)));
      fds.push_back(fd);
    }
    for (int fd : fds) {
      std::string data;
      char buf[1024];
      while (data.find("\r\n\r\n") == std::string::npos || data.size() < 1024) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
      }
      ++by_status[static_cast<std::size_t>(
          data.size() > 12 ? std::clamp(std::atoi(data.c_str() + 9), 0, 599) : 0)];
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    waiting = rss_kib(pid);
    peak = watch.peak();
  }
  for (int fd : fds) close(fd);
  const long after = settled_rss(pid);
  std::printf(
      "%d exports of one user's 4 scans of 8 MiB, each reader stopping after 1 kB (answers %s): "
      "rss %.1f MiB before, peak +%.1f MiB, +%.1f MiB after %d s, after they closed +%.1f MiB\n",
      count, statuses_of(by_status).c_str(), mib(start), mib(peak - start), mib(waiting - start),
      seconds, mib(after - start));
  return 0;
}

int conns(uint16_t port, int count) {
  const std::string head =
      "POST /prefs/language HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: 10.1.1.1\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1048576\r\n\r\n";
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    int fd = try_connect_loopback(port);
    if (fd < 0) continue;  // the backlog is full: the connection counts as refused
    send_all(fd, head);
    fds.push_back(fd);
  }
  std::vector<double> times;
  int answered = 0;
  for (int i = 0; i < 21; ++i) {
    const auto t0 = Clock::now();
    int fd = connect_loopback(port);
    send_all(fd,
             "GET /imprint HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: 10.2.2.2\r\n"
             "Connection: close\r\n\r\n");
    answered += read_answer(fd).status == 200;
    times.push_back(ms_since(t0));
    close(fd);
  }
  for (int fd : fds) close(fd);
  const double first = times.front();
  std::sort(times.begin(), times.end());
  std::printf(
      "%d head-only connections from one address (%zu connected): another address's GET "
      "/imprint %d of 21 answered 200, the first in %.1f ms, median %.1f ms, slowest %.1f ms\n",
      count, fds.size(), answered, first, times[times.size() / 2], times.back());
  return 0;
}

int signins(uint16_t port, long pid, int count) {
  int fd = connect_loopback(port);
  const std::string email = "signins-" + std::to_string(::getpid()) + "@bench.invalid";
  if (register_user(fd, email).empty()) return 1;
  close(fd);
  const long start = settled_rss(pid);
  long peak = 0;
  std::atomic<int> wrong{0};
  {
    PeakRss watch(pid);
    std::vector<std::thread> clients;
    for (int i = 0; i < count; ++i) {
      clients.emplace_back([&, i] {
        int conn = connect_loopback(port);
        send_all(conn, post("/login", "application/x-www-form-urlencoded",
                            "email=" + email + "&password=wrong+password&state=",
                            "X-Forwarded-For: " + client_of(100000 + i) + "\r\n"));
        Answer a = read_answer(conn);
        if (a.body.find("Email or password is incorrect.") != std::string::npos) ++wrong;
        close(conn);
      });
    }
    for (std::thread& t : clients) t.join();
    peak = watch.peak();
  }
  const long after = settled_rss(pid);
  std::printf(
      "%d wrong-password sign-ins at once (%d answered as such): rss %.1f MiB before, peak "
      "+%.1f MiB, after +%.1f MiB\n",
      count, wrong.load(), mib(start), mib(peak - start), mib(after - start));
  return 0;
}

// Sends `data` at `rate` bytes a second in pieces ten times a second, until it is sent, the
// peer stops taking it, or `stop` is set; false unless all was sent.
bool send_steadily(int fd, std::string_view data, std::size_t rate,
                   const std::atomic<bool>* stop = nullptr) {
  const std::size_t piece = std::max<std::size_t>(1, rate / 10);
  auto next = Clock::now();
  while (!data.empty()) {
    if (stop && *stop) return false;
    const std::size_t n = std::min(piece, data.size());
    if (!send_all(fd, data.substr(0, n))) return false;
    data.remove_prefix(n);
    next += 100ms;
    std::this_thread::sleep_until(next);
  }
  return true;
}

int strangers(uint16_t port, int holders, int rounds) {
  int fd = connect_loopback(port);
  const std::string token =
      register_user(fd, "strangers-" + std::to_string(::getpid()) + "@bench.invalid");
  close(fd);
  if (token.empty()) return 1;
  constexpr std::size_t kForm = 2 * 1024 * 1024;
  const std::string form(kForm, 'a');
  std::atomic<bool> stop{false};
  std::vector<std::thread> bodies;
  for (int h = 0; h < holders; ++h) {
    for (int b = 0; b < 5; ++b) {
      bodies.emplace_back([&, h] {
        const std::string head =
            "POST /prefs/language HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: 10.9.0." +
            std::to_string(h + 1) +
            "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(kForm) + "\r\n\r\n";
        while (!stop) {
          int conn = try_connect_loopback(port);
          if (conn >= 0 && send_all(conn, head) &&
              send_all(conn, std::string_view(form).substr(0, kForm - 256 * 1024))) {
            send_steadily(conn, std::string_view(form).substr(kForm - 256 * 1024), 16 * 1024,
                          &stop);
          }
          if (conn >= 0) close(conn);
          std::this_thread::sleep_for(100ms);
        }
      });
    }
  }
  std::this_thread::sleep_for(5s);  // each holder's bodies have arrived but for their trickle
  int stored = 0;
  std::string codes;
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const std::string upload = upload_of_size(r, 8 * 1024 * 1024 - 1024);
    int conn = connect_loopback(port);
    const auto t0 = Clock::now();
    std::thread sender([&] {
      send_all(conn, post("/app/scans", "application/json", upload,
                          "Authorization: Bearer " + token + "\r\nX-Forwarded-For: 10.8.0.1\r\n"));
    });
    Answer a = read_answer(conn);
    times.push_back(ms_since(t0));
    shutdown(conn, SHUT_RDWR);
    sender.join();
    close(conn);
    stored += a.status == 200;
    codes += std::to_string(a.status) + " ";
  }
  stop = true;
  for (std::thread& t : bodies) t.join();
  std::sort(times.begin(), times.end());
  std::printf(
      "%d addresses holding five 2 MiB forms each at the minimum pace: another address's 8 MiB "
      "upload stored %d of %d times (answers %s), median %.0f ms, slowest %.0f ms\n",
      holders, stored, rounds, codes.c_str(), times[times.size() / 2], times.back());
  return 0;
}

int slowline(uint16_t port, long bytes, long rate) {
  int fd = connect_loopback(port);
  const std::string token =
      register_user(fd, "slowline-" + std::to_string(::getpid()) + "@bench.invalid");
  if (token.empty()) return 1;
  const std::string upload = upload_of_size(0, static_cast<std::size_t>(bytes));
  const std::string request =
      post("/app/scans", "application/json", upload, "Authorization: Bearer " + token + "\r\n");
  const auto t0 = Clock::now();
  const bool sent = send_steadily(fd, request, static_cast<std::size_t>(rate));
  Answer a = read_answer(fd);
  close(fd);
  std::printf("a %zu-byte upload at %ld bytes/s: %s, answered %d after %.1f s\n", upload.size(),
              rate, sent ? "all sent" : "cut while sending", a.status, ms_since(t0) / 1000.0);
  return 0;
}

// A /64 of 2001:db8:1::/48, as a crowd that takes a new address for each request writes it.
std::string slash64_of(unsigned i) {
  char address[64];
  std::snprintf(address, sizeof address, "2001:db8:1:%x::1", i & 0xffff);
  return address;
}

// Answers read from many connections at once: each connection's next answer, or none when it
// closed or nothing came by `deadline`.
class ManyAnswers {
 public:
  explicit ManyAnswers(std::size_t connections) : data_(connections), done_(connections) {}
  // Waits until every fd of `fds` still open has an answer whole (head and its Content-Length)
  // or `deadline` passes; calls `on_answer(i, answer)` for each as it comes, and
  // `on_closed(i)` when one closed first.
  template <class OnAnswer, class OnClosed>
  void collect(const std::vector<int>& fds, Clock::time_point deadline, OnAnswer on_answer,
               OnClosed on_closed) {
    std::fill(done_.begin(), done_.end(), false);
    std::size_t left = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      data_[i].clear();
      if (fds[i] < 0) done_[i] = true;
      left += !done_[i];
    }
    std::vector<pollfd> polled;
    std::vector<std::size_t> which;
    while (left > 0 && Clock::now() < deadline) {
      polled.clear();
      which.clear();
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (done_[i]) continue;
        polled.push_back(pollfd{fds[i], POLLIN, 0});
        which.push_back(i);
      }
      if (::poll(polled.data(), polled.size(), 50) <= 0) continue;
      char buf[65536];
      for (std::size_t k = 0; k < polled.size(); ++k) {
        if (!(polled[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const std::size_t i = which[k];
        const ssize_t n = recv(fds[i], buf, sizeof buf, 0);
        if (n <= 0) {
          done_[i] = true;
          --left;
          on_closed(i);
          continue;
        }
        data_[i].append(buf, static_cast<std::size_t>(n));
        const std::size_t end = data_[i].find("\r\n\r\n");
        if (end == std::string::npos) continue;
        Answer a;
        a.head = data_[i].substr(0, end + 4);
        a.status = std::atoi(a.head.c_str() + 9);
        std::string lower = a.head;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        const std::size_t at = lower.find("\r\ncontent-length:");
        const std::size_t want =
            at == std::string::npos ? 0 : std::strtoul(a.head.c_str() + at + 17, nullptr, 10);
        if (data_[i].size() < end + 4 + want) continue;
        done_[i] = true;
        --left;
        on_answer(i, a);
      }
    }
  }

 private:
  std::vector<std::string> data_;
  std::vector<bool> done_;
};

// COUNT connections, each from a /64 of its own within one /48, ask at once for a scan page of
// a user whose four 8 MiB scans are being read (so most are told to come back later), and then
// each asks again at once: how each was answered, how many repeats were kept waiting past a
// second, and the server's memory before, at its highest meanwhile and after they closed.
int held(uint16_t port, long pid, int count) {
  const std::string owner = user_with_scans(
      port, "held-" + std::to_string(::getpid()) + "@bench.invalid", 4, 8 * 1024 * 1024 - 4096);
  if (owner.empty()) return 1;
  const long start = settled_rss(pid);
  std::vector<std::atomic<long>> first(600), repeat(600);
  long closed_first = 0, closed_repeat = 0, waited = 0, peak = 0;
  std::vector<int> fds;
  {
    PeakRss watch(pid);
    for (int i = 0; i < count; ++i) {
      int fd = try_connect_loopback(port);
      const std::string path = "/scan/" + std::to_string(1700000000000 + i % 4);
      if (fd >= 0 && !send_all(fd, signed_in_get(path, owner, slash64_of(i)))) {
        close(fd);
        fd = -1;
      }
      fds.push_back(fd);
    }
    ManyAnswers answers(fds.size());
    answers.collect(
        fds, Clock::now() + 30s,
        [&](std::size_t i, const Answer& a) {
          ++first[static_cast<std::size_t>(std::clamp(a.status, 0, 599))];
          if (closes(a)) {
            close(fds[i]);
            fds[i] = -1;
          }
        },
        [&](std::size_t i) {
          ++closed_first;
          close(fds[i]);
          fds[i] = -1;
        });
    const auto asked = Clock::now();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i] < 0) continue;
      const std::string path = "/scan/" + std::to_string(1700000000000 + i % 4);
      send_all(fds[i], signed_in_get(path, owner, slash64_of(static_cast<unsigned>(i))));
    }
    answers.collect(
        fds, Clock::now() + 30s,
        [&](std::size_t, const Answer& a) {
          ++repeat[static_cast<std::size_t>(std::clamp(a.status, 0, 599))];
          waited += Clock::now() - asked > 1s;
        },
        [&](std::size_t) { ++closed_repeat; });
    peak = watch.peak();
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  const long after = settled_rss(pid);
  std::this_thread::sleep_for(6s);  // past the server's next return of freed memory, if it has one
  const long later = settled_rss(pid);
  std::printf(
      "%d connections, each from its own /64 of one /48, asking for scan pages being read: first "
      "answers %s(%ld closed), repeats %s(%ld closed, %ld kept waiting over 1 s); rss %.1f MiB "
      "before, peak +%.1f MiB, after they closed +%.1f MiB, 6 s later +%.1f MiB\n",
      count, statuses_of(first).c_str(), closed_first, statuses_of(repeat).c_str(), closed_repeat,
      waited, mib(start), mib(peak - start), mib(after - start), mib(later - start));
  return 0;
}

// Begins COUNT desktop sign-ins on CONNECTIONS connections, the i-th from `from(i)`
// (X-Forwarded-For); an answer that does not come within 250 ms is given up with its connection
// (a refusal kept waiting). The answers by status, and how many were given up.
struct BeginFlood {
  std::vector<std::atomic<long>> by_status = std::vector<std::atomic<long>>(600);
  std::atomic<long> given_up{0};
  double seconds = 0;
};
void flood_begins(uint16_t port, long count, int connections,
                  const std::function<std::string(long)>& from, BeginFlood& flood) {
  std::atomic<long> next{0};
  const auto t0 = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < connections; ++t) {
    workers.emplace_back([&] {
      int fd = connect_loopback(port);
      for (long i; (i = next.fetch_add(1)) < count;) {
        send_all(fd, post("/app/session/begin", "application/json", "",
                          "X-Forwarded-For: " + from(i) + "\r\n"));
        pollfd p{fd, POLLIN, 0};
        Answer a;
        if (::poll(&p, 1, 250) > 0) a = read_answer(fd);
        if (a.status == 0) ++flood.given_up;
        ++flood.by_status[static_cast<std::size_t>(std::clamp(a.status, 0, 599))];
        if (a.status == 0 || closes(a)) {
          close(fd);
          fd = connect_loopback(port);
        }
      }
      close(fd);
    });
  }
  for (std::thread& t : workers) t.join();
  flood.seconds = ms_since(t0) / 1000.0;
}

// A desktop sign-in begun from `from`: its state, or empty.
std::string begin_from(uint16_t port, const std::string& from) {
  int fd = connect_loopback(port);
  send_all(fd,
           post("/app/session/begin", "application/json", "", "X-Forwarded-For: " + from + "\r\n"));
  Answer a = read_answer(fd);
  close(fd);
  const std::size_t at = a.body.find("\"state\":\"");
  return a.status == 200 && at != std::string::npos ? a.body.substr(at + 9, 64) : "";
}

// Whether the sign-in page still takes the desktop sign-in `state` (else: the link expired).
bool still_pending(uint16_t port, const std::string& state, const std::string& from) {
  int fd = connect_loopback(port);
  send_all(fd, "GET /login?state=" + state +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: " + from + "\r\n\r\n");
  Answer a = read_answer(fd);
  close(fd);
  return a.status == 200 && a.body.find("has expired") == std::string::npos;
}

// Floods of desktop sign-ins begun and never finished: COUNT48 from the /64s of one /48 (one
// each), then COUNT24 from as many IPv4 /24s, on 16 connections; meanwhile another user's
// POST /login is timed, one after another, from addresses of its own (first with nothing else
// going on: the reference). Whether two sign-ins begun before the floods, one inside that /48
// and one from another network, are still pending; the floods' answers, and the memory.
int signin_floods(uint16_t port, long pid, long count48, long count24) {
  int fd = connect_loopback(port);
  const std::string email = "floods-" + std::to_string(::getpid()) + "@bench.invalid";
  if (register_user(fd, email).empty()) return 1;
  close(fd);
  std::atomic<long> signer{300000};
  auto sign_in = [&](Times& times, const std::atomic<bool>& stop, int at_least) {
    int conn = connect_loopback(port);
    for (int n = 0; !stop || n < at_least; ++n) {
      const auto t0 = Clock::now();
      send_all(conn, post("/login", "application/x-www-form-urlencoded",
                          "email=" + email + "&password=bench+password&state=",
                          "X-Forwarded-For: " + client_of(signer++) + "\r\n"));
      if (read_answer(conn).status != 303) std::fprintf(stderr, "sign-in not answered 303\n");
      times.ms.push_back(ms_since(t0));
    }
    close(conn);
  };
  Times reference;
  std::atomic<bool> stop{true};
  sign_in(reference, stop, 20);

  const std::string inside = "2001:db8:1:5::7", elsewhere = "198.51.100.7";
  const std::string victim = begin_from(port, inside), other = begin_from(port, elsewhere);
  const long start = settled_rss(pid);
  BeginFlood v6, v4;
  Times during;
  long peak = 0;
  {
    PeakRss watch(pid);
    stop = false;
    std::thread timed([&] { sign_in(during, stop, 0); });
    flood_begins(
        port, count48, 16,
        [](long i) { return slash64_of(static_cast<unsigned>(i < 5 ? i : i + 1)); }, v6);
    flood_begins(
        port, count24, 16, [](long i) { return client_of(i * 256 + 1); }, v4);
    stop = true;
    timed.join();
    peak = watch.peak();
  }
  const long after = settled_rss(pid);
  std::printf(
      "%ld begins from the /64s of one /48 in %.1f s (answers %s, %ld given up waiting), then %ld "
      "from as many /24s in %.1f s (answers %s, %ld given up): the sign-in begun inside that /48 "
      "%s, the one from another network %s; another user's POST /login %s (reference %s); rss "
      "%.1f MiB before, peak +%.1f MiB, after +%.1f MiB\n",
      count48, v6.seconds, statuses_of(v6.by_status).c_str(), v6.given_up.load(), count24,
      v4.seconds, statuses_of(v4.by_status).c_str(), v4.given_up.load(),
      still_pending(port, victim, inside) ? "still pending" : "LOST",
      still_pending(port, other, elsewhere) ? "still pending" : "LOST", during.line().c_str(),
      reference.line().c_str(), mib(start), mib(peak - start), mib(after - start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  auto arg = [&](int i) { return i < argc ? std::atol(argv[i]) : 0L; };
  const auto port = static_cast<uint16_t>(arg(2));
  if (mode == "heads" && argc == 5) {
    return heads(port, arg(3), static_cast<int>(arg(4)), "/app/scans", 8388608);
  }
  if (mode == "heads" && argc == 7)
    return heads(port, arg(3), static_cast<int>(arg(4)), argv[5], arg(6));
  if (mode == "forms" && (argc == 6 || argc == 7)) {
    return forms(port, arg(3), static_cast<int>(arg(4)), arg(5), arg(6));
  }
  if (mode == "register" && argc == 5) return register_keys(port, arg(3), arg(4));
  if (mode == "seed" && argc == 4) return seed(port, static_cast<int>(arg(3)));
  if (mode == "begins" && argc == 6) return begins(port, arg(3), arg(4), arg(5));
  if (mode == "export" && argc == 7) {
    return exports(port, arg(3), static_cast<int>(arg(4)), arg(5), static_cast<int>(arg(6)));
  }
  if (mode == "conns" && argc == 4) return conns(port, static_cast<int>(arg(3)));
  if (mode == "signins" && argc == 5) return signins(port, arg(3), static_cast<int>(arg(4)));
  if (mode == "pages" && (argc == 6 || argc == 7)) {
    const std::string_view kind = argc == 7 ? argv[6] : "";
    const Crowd crowd = kind == "fresh"      ? Crowd::fresh
                        : kind == "rotating" ? Crowd::rotating
                                             : Crowd::kept;
    if (kind.empty() || crowd != Crowd::kept) {
      return pages(port, arg(3), static_cast<int>(arg(4)), static_cast<int>(arg(5)), crowd);
    }
  }
  if (mode == "stalled" && argc == 6) {
    return stalled_exports(port, arg(3), static_cast<int>(arg(4)), static_cast<int>(arg(5)));
  }
  if (mode == "strangers" && argc == 5) {
    return strangers(port, static_cast<int>(arg(3)), static_cast<int>(arg(4)));
  }
  if (mode == "slowline" && argc == 5) return slowline(port, arg(3), arg(4));
  if (mode == "held" && argc == 5) return held(port, arg(3), static_cast<int>(arg(4)));
  if (mode == "floods" && argc == 6) return signin_floods(port, arg(3), arg(4), arg(5));
  std::fprintf(stderr,
               "usage: %s heads PORT PID CONNECTIONS [PATH BYTES] | forms PORT PID CONNECTIONS "
               "PAIRS [BYTES] |\n"
               "       register PORT KEYS REQUESTS | begins PORT PID COUNT ADDRESSES |\n"
               "       seed PORT SCANS | export PORT PID SCANS BYTES CLIENTS | conns PORT COUNT |\n"
               "       signins PORT PID COUNT | pages PORT PID CLIENTS SECONDS [fresh|rotating] |\n"
               "       stalled PORT PID COUNT SECONDS | strangers PORT HOLDERS ROUNDS |\n"
               "       slowline PORT BYTES RATE | held PORT PID COUNT |\n"
               "       floods PORT PID COUNT48 COUNT24\n",
               argv[0]);
  return 2;
}
