// Times a large scan upload to the account service next to a loopback reader that only receives
// and discards the same bytes, measured by the same client the same way (connect, send the
// request, read the whole answer): refused as not JSON (the reading alone: sent with the token
// where there is one), without a token (401) and with one (stored).
// Usage: quarn-upload-bench [--runs N] [--bytes N] [--body FILE]... [NAME=]PORT[:TOKEN]...
// Or:    quarn-upload-bench PORT flood CLIENTS SECONDS
//   CLIENTS connections send unauthenticated uploads one after another for SECONDS seconds (a
//   load to measure other routes under); prints how many were answered, by status.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_socket.h"
#include "upload_body.h"

namespace {

using quarn::bench::connect_loopback;
using quarn::bench::send_all;

using Clock = std::chrono::steady_clock;

std::size_t content_length(const std::string& head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  std::size_t at = lower.find("\r\ncontent-length:");
  return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

// Reads one HTTP message head and its Content-Length body; returns the head.
std::string read_message(int fd, std::vector<char>& scratch, bool keep_body) {
  std::string data;
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, scratch.data(), scratch.size(), 0);
    if (n <= 0) return data;
    data.append(scratch.data(), static_cast<std::size_t>(n));
  }
  std::string head = data.substr(0, head_end + 4);
  std::size_t want = content_length(head);
  std::size_t have = data.size() - head.size();
  while (have < want) {
    ssize_t n = recv(fd, scratch.data(), std::min(scratch.size(), want - have), 0);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
    if (keep_body) head.append(scratch.data(), static_cast<std::size_t>(n));
  }
  return head;
}

// Accepts connections, reads each request and throws its body away, answers 200.
void discard_server(int listener) {
  std::vector<char> scratch(1 << 20);
  for (;;) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    read_message(fd, scratch, false);
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    close(fd);
  }
}

// Sends the request and reads the answer's head; the status (0 when none came). The service may
// answer from the head alone and stop reading: the answer counts all the same.
int upload_status(uint16_t port, const std::string& request, std::vector<char>& scratch) {
  int fd = connect_loopback(port);
  send_all(fd, request);
  std::string answer = read_message(fd, scratch, true);
  close(fd);
  return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
}

double time_upload(uint16_t port, const std::string& request, int expect_status,
                   std::vector<char>& scratch, int or_status = 0) {
  auto start = Clock::now();
  int status = upload_status(port, request, scratch);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (status != expect_status && status != or_status) {
    std::fprintf(stderr, "expected %d, got %d\n", expect_status, status);
    std::exit(1);
  }
  return ms;
}

struct Stats {
  double median, min, max;
};

Stats stats(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}

}  // namespace

// Clients that send unauthenticated uploads back to back until the time is up; the answers are
// counted by status, whatever the service answers.
int flood(uint16_t port, int clients, int seconds) {
  const std::string body = quarn::bench::unsorted_upload_body(8 * 1024 * 1024 - 1024);
  const std::string request =
      "POST /app/scans HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::mutex m;
  std::map<int, long> statuses;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      std::vector<char> scratch(1 << 16);
      while (Clock::now() < end) {
        const int status = upload_status(port, request, scratch);
        std::lock_guard lock(m);
        ++statuses[status];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  long answered = 0;
  std::string tally;
  for (const auto& [status, count] : statuses) {
    answered += count;
    tally += " " + (status ? std::to_string(status) : std::string("none")) + " x" +
             std::to_string(count);
  }
  std::printf("%d clients, %d s: %ld unauthenticated 8 MiB uploads (%.1f/s), answered:%s\n",
              clients, seconds, answered, static_cast<double>(answered) / seconds, tally.c_str());
  return 0;
}

namespace {

struct Target {
  std::string name;
  uint16_t port = 0;
  std::string token;  // empty: no signed-in upload
  std::vector<double> read_only, no_token, with_token;
};

void print_row(const char* what, const std::vector<double>& ms, double reader) {
  Stats s = stats(ms);
  std::printf("    %-24s %8.2f %8.2f %8.2f   %6.1fx the reader\n", what, s.median, s.min, s.max,
              s.median / reader);
}

// Times `body` against every target, round by round: the reader first, then each target in turn,
// so that a change of the machine's load touches all of them alike.
void time_body(const std::string& label, const std::string& body, int runs, uint16_t discard_port,
               std::vector<Target> targets) {
  auto request = [&](const std::string& extra) {
    return "POST /app/scans HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string anonymous = request("");
  // The same bytes with the first one spoiled: read in full, then refused at once as not JSON,
  // which times the reading alone. Without a session that is 401 (the token comes first), or
  // 400 from a service that judges the body before the token.
  auto spoiled = [](std::string r) {
    r[r.find("\r\n\r\n") + 4] = '!';
    return r;
  };

  std::vector<char> scratch(1 << 20);
  std::vector<double> discard;
  for (int i = 0; i < runs + 1; ++i) {  // the first round warms up and is not counted
    double d = time_upload(discard_port, anonymous, 200, scratch);
    if (i) discard.push_back(d);
    for (Target& t : targets) {
      const std::string signed_in =
          t.token.empty() ? anonymous : request("Authorization: Bearer " + t.token + "\r\n");
      double r = time_upload(t.port, spoiled(signed_in), 400, scratch, 401);
      double a = time_upload(t.port, anonymous, 401, scratch);
      double w = 0;
      if (!t.token.empty()) {
        w = time_upload(t.port, signed_in, 200, scratch);
      }
      if (i == 0) continue;
      t.read_only.push_back(r);
      t.no_token.push_back(a);
      t.with_token.push_back(w);
    }
  }
  Stats d = stats(discard);
  std::printf("%s: %zu bytes, %d runs (median, min, max in ms)\n", label.c_str(), body.size(),
              runs);
  std::printf("  discarding loopback reader     %8.2f %8.2f %8.2f\n", d.median, d.min, d.max);
  for (const Target& t : targets) {
    if (!t.name.empty()) std::printf("  %s\n", t.name.c_str());
    print_row("not JSON 400", t.read_only, d.median);
    print_row("no token 401", t.no_token, d.median);
    if (!t.token.empty()) print_row("stored 200", t.with_token, d.median);
  }
}

bool read_file(const char* path, std::string& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: quarn-upload-bench [--runs N] [--bytes N] [--body FILE]... "
               "[NAME=]PORT[:TOKEN]...\n"
               "       quarn-upload-bench PORT flood CLIENTS SECONDS\n");
  return 2;
}

}  // namespace

// Times large scan uploads on one or more services (an earlier build beside the current one, to
// compare them under the same conditions) next to a loopback reader that only discards the bytes.
// The generated body is always timed; each --body FILE (for example the desktop program's own
// body, written by quarn-upload-decode-bench) is timed after it. A target without a token times
// only the refusals.
int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[2], "flood") == 0) {
    return flood(static_cast<uint16_t>(std::atoi(argv[1])), std::atoi(argv[3]), std::atoi(argv[4]));
  }
  int runs = 15;
  std::size_t bytes = 8 * 1024 * 1024 - 1024;
  std::vector<std::string> body_files;
  std::vector<Target> targets;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--runs" || arg == "--bytes" || arg == "--body") && i + 1 < argc) {
      const char* v = argv[++i];
      if (arg == "--runs") runs = std::atoi(v);
      if (arg == "--bytes") bytes = std::strtoul(v, nullptr, 10);
      if (arg == "--body") body_files.push_back(v);
      continue;
    }
    Target t;
    std::size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      t.name = arg.substr(0, eq);
      arg.erase(0, eq + 1);
    }
    std::size_t colon = arg.find(':');
    t.port = static_cast<uint16_t>(std::atoi(arg.substr(0, colon).c_str()));
    if (colon != std::string::npos && arg.substr(colon + 1) != "-") t.token = arg.substr(colon + 1);
    if (t.port == 0) return usage();
    targets.push_back(std::move(t));
  }
  if (targets.empty() || runs < 1) return usage();

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("discard listener");
    return 1;
  }
  std::thread(discard_server, listener).detach();
  const uint16_t discard_port = ntohs(addr.sin_port);

  time_body("generated body, keys out of byte order", quarn::bench::unsorted_upload_body(bytes),
            runs, discard_port, targets);
  for (const std::string& file : body_files) {
    std::string body;
    if (!read_file(file.c_str(), body)) {
      std::perror(file.c_str());
      return 1;
    }
    time_body(file, body, runs, discard_port, targets);
  }
  return 0;
}
