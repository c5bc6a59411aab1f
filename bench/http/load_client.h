/*
 * Drives the account service over plain blocking sockets: request text is built as strings, sent
 * with send_all, and each answer is read back whole before the caller goes on. Registration comes
 * first, because the 64-character token it cuts from the cookie signs the uploads and page
 * requests that follow. Scan ids start at 1700000000000 and count up, so a load can ask for a
 * stored scan's page without reading its id from an answer. Memory is sampled from outside the
 * server by pid, on a thread of its own when a peak is wanted.
 */
#pragma once
// What the benchmark loads share as clients of the account service: raw loopback requests and
// their answers, the server's resident memory from /proc, accounts with scans, and times.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_socket.h"

namespace quarn::bench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Answer {
  int status = 0;  // 0: none came
  std::string head;
  std::string body;
};

// One answer: its head, and its body by Content-Length or in chunks (none for 204).
inline Answer read_answer(int fd) {
  // Bytes received past this answer are not carried over to the next call, so a connection should
  // have one request outstanding at a time.
  Answer a;
  std::string data;
  char buf[65536];
  std::size_t end;
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // A connection that closes or fails before the blank line gives status 0 with head and body
    // empty, which callers count as no answer.
    if (n <= 0) return a;
    data.append(buf, static_cast<std::size_t>(n));
  }
  a.head = data.substr(0, end + 4);
  // The status follows "HTTP/1.1 ", which is 9 characters long.
  a.status = std::atoi(a.head.c_str() + 9);
  // Header names may come in any case, so they are looked up in a lowered copy. Lowering keeps the
  // length, so a position found there also holds in a.head.
  std::string lower = a.head;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  std::string rest = data.substr(end + 4);
  auto more = [&] {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    rest.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  // The chunked form is tested first; an answer cut short in it keeps its status and the chunks
  // already complete.
  if (lower.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
    for (;;) {
      std::size_t line;
      while ((line = rest.find("\r\n")) == std::string::npos) {
        if (!more()) return a;
      }
      const std::size_t size = std::strtoul(rest.c_str(), nullptr, 16);
      // Waits for the size line, the data and the line break after it. For "5\r\nhello\r\n" line
      // is 1 and size 5, so 1 + 2 + 5 + 2 = 10 bytes are needed; erasing them leaves the next size
      // line at the front of rest.
      while (rest.size() < line + 2 + size + 2) {
        if (!more()) return a;
      }
      a.body.append(rest, line + 2, size);
      rest.erase(0, line + 2 + size + 2);
      // The zero-size chunk ends the body; its own closing line break has been awaited above, so
      // it is not left unread on the connection.
      if (size == 0) return a;
    }
  }
  std::size_t at = lower.find("\r\ncontent-length:");
  // 17 is the length of "\r\ncontent-length:"; strtoul skips the space after it. Without the
  // header nothing more is awaited, so a 204 does not block on a connection that stays open.
  std::size_t want =
      at == std::string::npos ? 0 : std::strtoul(a.head.c_str() + at + 17, nullptr, 10);
  a.body = std::move(rest);
  while (a.body.size() < want) {
    // Asks for no more than is missing. If the peer closes early, the status stands and the body
    // is shorter than announced.
    ssize_t n = recv(fd, buf, std::min(sizeof buf, want - a.body.size()), 0);
    if (n <= 0) break;
    a.body.append(buf, static_cast<std::size_t>(n));
  }
  return a;
}

// `extra` holds whole header lines, each with its own "\r\n", since the blank line that ends the
// head is added straight after it.
inline std::string post(std::string_view path, std::string_view type, std::string_view body,
                        std::string_view extra = {}) {
  std::string r = "POST " + std::string(path) +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + std::string(type) +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                  std::string(extra) + "\r\n";
  r += body;
  return r;
}

// A GET of `path` by the session `token` from the client address `from` (X-Forwarded-For).
inline std::string signed_in_get(std::string_view path, std::string_view token,
                                 std::string_view from) {
  return "GET " + std::string(path) +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: quarn_session=" + std::string(token) +
         "\r\nX-Forwarded-For: " + std::string(from) + "\r\n\r\n";
}

// The server's resident memory in KiB.
inline long rss_kib(long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // 6 is the length of "VmRSS:"; atol skips the padding before the number. A process that is
    // gone has no such line, and the result is -1.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

inline double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

// The highest resident memory seen while it runs.
class PeakRss {
 public:
  // thread_ is declared last, so pid_, stop_ and peak_ are initialised before run() starts to use
  // them.
  explicit PeakRss(long pid) : pid_(pid), thread_([this] { run(); }) {}
  ~PeakRss() {
    // The flag must be set before the join, or run() would never end.
    stop_ = true;
    thread_.join();
  }
  long peak() const { return peak_.load(); }

 private:
  void run() {
    while (!stop_) {
      long now = rss_kib(pid_);
      long seen = peak_.load();
      // Raises the maximum only: a failed exchange reloads `seen`, and the loop ends once the
      // stored value is at least `now`.
      while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
      }
      // A rise and fall between two samples goes unseen.
      std::this_thread::sleep_for(2ms);
    }
  }
  long pid_;
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

// Waits until the resident memory has not changed by more than 1 MiB for a second (at most ten).
inline long settled_rss(long pid) {
  long last = rss_kib(pid);
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(500ms);
    long now = rss_kib(pid);
    // Each sample is compared with the one half a second before. Requiring i >= 1 means that two
    // intervals, one second, pass before any value is accepted.
    if (std::labs(now - last) < 1024 && i >= 1) return now;
    last = now;
  }
  return last;
}

// Spreads i over the low three bytes of a 10.x.x.x address: 200000 gives 10.3.13.64. Addresses are
// distinct for i below 2^24 and repeat after that.
inline std::string client_of(long i) {
  return "10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) + "." +
         std::to_string(i & 255);
}

// Registers a user; its session token (the cookie's value, a bearer token as well), or empty.
inline std::string register_user(int fd, const std::string& email) {
  // The email goes into the form unescaped, so it must hold no character such as "&", "+" or "%".
  // The "+" in the password is a form-encoded space.
  send_all(fd, post("/register", "application/x-www-form-urlencoded",
                    "email=" + email + "&password=bench+password&state="));
  Answer a = read_answer(fd);
  std::string lower = a.head;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  std::size_t at = lower.find("set-cookie: quarn_session=");
  if (a.status != 303 || at == std::string::npos) {
    std::fprintf(stderr, "registration failed: %s\n", a.head.c_str());
    return {};
  }
  // 26 is the length of "set-cookie: quarn_session=". The token is cut from the original head, as
  // the lowered copy may have changed its letters.
  return a.head.substr(at + 26, 64);
}

// A scan upload whose report is a list of made-up files, about `bytes` long.
inline std::string upload_of_size(int i, std::size_t bytes) {
  std::string files;
  // An entry is well under 200 bytes, so the list itself ends below `bytes`. The fields around it
  // come on top, so a caller near a size limit has to leave room for them.
  for (int n = 0; files.size() + 200 < bytes; ++n) {
    if (n) files += ',';
    files += R"({"changes":)" + std::to_string(n % 97) + R"(,"path":"src/module)" +
             std::to_string(n % 53) + "/file" + std::to_string(n) + R"(.cpp","riskScore":)" +
             std::to_string(n % 100) + R"(.5,"severity":"low"})";
  }
  return R"({"id":")" + std::to_string(1700000000000 + i) +
         R"(","repoPath":"/src/big","repoName":"big","headBranch":"main","scannedAt":)" +
         std::to_string(1700000000 - i) +
         R"(,"analyzedCommits":1000,"codeOnly":true,"durationMs":900,"summary":{"critical":1,)"
         R"("high":2,"medium":3,"low":40,"trackedFiles":46},"report":{"files":[)" +
         files + R"(],"summary":{}}})";
}

// One file of a report as the desktop program writes it (keys in byte order), about 1.4 kB.
inline std::string report_file(int n) {
  const std::string i = std::to_string(n);
  std::string series;
  // 26 values that cycle through 0 to 6 from n % 7: n = 5 gives 5,6,0,1 and so on. The same series
  // serves as activity and as pressure.
  for (int k = 0; k < 26; ++k) series += (k ? "," : "") + std::to_string((n + k) % 7);
  return R"({"activity":[)" + series + R"(],"authors":)" + std::to_string(1 + n % 9) +
         R"(,"bugfixes":)" + std::to_string(n % 13) + R"(,"carriesOwnTests":false,"changes":)" +
         std::to_string(2 + n % 97) + R"(,"conflicts":)" + std::to_string(n % 3) +
         R"(,"couplings":[{"path":"src/module)" + std::to_string(n % 53) + "/file" +
         std::to_string(n + 1) + R"(.cpp","strength":0.42,"together":7},{"path":"src/module)" +
         std::to_string(n % 41) + "/file" + std::to_string(n + 2) +
         R"(.cpp","strength":0.31,"together":5}],"decisions":)" + std::to_string(n % 200) +
         R"(,"factors":{"authorSpread":0.31,"bugfixPressure":0.2,"changeFrequency":0.55,)"
         R"("complexity":0.4,"conflictRate":0.01,"recency":0.7},"hasDedicatedTest":true,)"
         R"("kind":"code","lastChange":1699990000,"lines":)" +
         std::to_string(100 + n % 900) + R"(,"maxNesting":)" + std::to_string(n % 8) +
         R"(,"ownership":{"lastSeen":1699990000,"owner":"Ada Lovelace","share":0.61,)"
         R"("silentDays":3.5},"path":"src/module)" +
         std::to_string(n % 53) + "/file" + i + R"(.cpp","pressure":[)" + series +
         R"(],"reasons":[{"impact":0.4,"kind":"churn","text":"Changed )" +
         std::to_string(2 + n % 97) +
         R"( times in the window, more than most files"},{"impact":0.2,"kind":"bugs",)"
         R"("text":"Bug fixes touch it often"}],"recommendations":["Add tests before the next )"
         R"(change","Split the largest function"],"riskScore":)" +
         std::to_string(n % 100) +
         R"(.5,"severity":"medium","testCochange":0.25,)"
         R"("testedChanges":3,"topAuthors":[{"author":"Ada Lovelace","changes":10,)"
         R"("lastChange":1699990000,"share":0.6},{"author":"Grace Hopper","changes":4,)"
         R"("lastChange":1699000000,"share":0.25}],"trend":"rising","trendRatio":1.4,)"
         R"("worstFunction":{"decisions":12,"lines":80,"name":"parse_file)" +
         i + R"("}})";
}

// A scan upload whose report has as many such files as fit in about `bytes`.
inline std::string detailed_upload(int i, std::size_t bytes) {
  std::string files;
  // The margin of 2000 is larger than one entry, so the list stops short of `bytes`. Starting at n
  // + i makes the files of each scan differ by position from those of the scan before.
  for (int n = 0; files.size() + 2000 < bytes; ++n) {
    if (n) files += ',';
    files += report_file(n + i);
  }
  // Each scan is an hour older than the one before it, so i = 0 is the latest although its id is
  // the lowest.
  const std::string at = std::to_string(1700000000 - 3600 * i);
  return R"({"id":")" + std::to_string(1700000000000 + i) +
         R"(","repoPath":"/src/big","repoName":"big","headBranch":"main","scannedAt":)" + at +
         R"(,"analyzedCommits":1000,"codeOnly":true,"durationMs":900,"summary":{"critical":1,)"
         R"("high":2,"medium":3,"low":40,"trackedFiles":46},"report":{"files":[)" +
         files +
         R"(],"summary":{"bugfixCommits":40,"contributors":12,"critical":1,"high":2,)"
         R"("knowledgeRiskFiles":3,"low":40,"measuredChanges":90,"medium":3,)"
         R"("testedChanges":30,"trackedFiles":46}}})";
}

// Registers a user and uploads `scans` detailed scans of about `bytes` each (from one address
// that uploads nothing else); its session token, or empty.
inline std::string user_with_scans(uint16_t port, const std::string& email, int scans,
                                   std::size_t bytes) {
  int fd = connect_loopback(port);
  const std::string token = register_user(fd, email);
  for (int i = 0; i < scans && !token.empty(); ++i) {
    send_all(fd, post("/app/scans", "application/json", detailed_upload(i, bytes),
                      "Authorization: Bearer " + token + "\r\nX-Forwarded-For: 10.9.9." +
                          std::to_string(i) + "\r\n"));
    if (read_answer(fd).status != 200) {
      std::fprintf(stderr, "upload %d failed\n", i);
      close(fd);
      return {};
    }
  }
  close(fd);
  return token;
}

// The index is the status, and slot 0 counts requests that got no answer. 37 answers of 200 and 5
// of 503 read "37x200 5x503 ".
inline std::string statuses_of(const std::vector<std::atomic<long>>& by_status) {
  std::string out;
  for (std::size_t s = 0; s < by_status.size(); ++s) {
    if (by_status[s] > 0)
      out += std::to_string(by_status[s].load()) + "x" + std::to_string(s) + " ";
  }
  return out;
}

struct Times {
  std::vector<double> ms;
  // Sorts `ms` in place, so the order of arrival is lost. Call it when no thread is still adding
  // times.
  std::string line() {
    if (ms.empty()) return "none";
    std::sort(ms.begin(), ms.end());
    char text[160];
    // With 200 times the median is element 100 and p99 element 198; with 100 or fewer, p99 is the
    // slowest itself.
    std::snprintf(text, sizeof text, "n=%zu median %.1f ms p99 %.1f ms slowest %.1f ms", ms.size(),
                  ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
    return text;
  }
};

}  // namespace quarn::bench
