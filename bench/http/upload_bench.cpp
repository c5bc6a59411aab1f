// Times a large scan upload to the account service next to a loopback reader that only receives
// and discards the same bytes, measured by the same client the same way (connect, send the
// request, read the whole answer).
// Usage: quarn-upload-bench PORT [TOKEN|-] [RUNS] [BYTES]
//   without a token (or "-") only the unauthenticated upload is timed: the body is read and
//   decoded before the token is looked at, and the answer is 401.
// Or:    quarn-upload-bench PORT flood CLIENTS SECONDS
//   CLIENTS connections send unauthenticated uploads one after another for SECONDS seconds (a
//   load to measure other routes under); prints how many were answered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connect_loopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool send_all(int fd, const std::string& data) {
  for (std::size_t sent = 0; sent < data.size();) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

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

// A scan upload of about `bytes` bytes whose report lists many files, as a large repository's
// report does.
std::string upload_body(std::size_t bytes) {
  std::string files;
  for (int i = 0; files.size() + 600 < bytes; ++i) {
    if (i) files += ',';
    files += R"({"path":"src/module)" + std::to_string(i % 97) + "/file" + std::to_string(i) +
             R"(.cpp","kind":"code","riskScore":)" + std::to_string(i % 100) +
             R"(.5,"severity":"medium","trend":"stable","changes":)" + std::to_string(i % 300) +
             R"(,"authors":3,"lines":)" + std::to_string(100 + i % 900) +
             R"(,"reasons":[{"kind":"churn","text":"Changed often","impact":0.25}]})";
  }
  std::string body =
      R"({"id":"1700000000000","repoName":"bench","repoPath":"/home/bench/repo","headBranch":"main",)"
      R"("scannedAt":1700000000,"analyzedCommits":1000,"codeOnly":true,"durationMs":1234,)"
      R"("summary":{"critical":1,"high":2,"medium":3,"low":4,"trackedFiles":5},)"
      R"("report":{"files":[)" +
      files + R"(],"padding":")";
  body += std::string(bytes - body.size() - 3, 'x') + "\"}}";
  return body;
}

double time_upload(uint16_t port, const std::string& request, int expect_status,
                   std::vector<char>& scratch) {
  auto start = Clock::now();
  int fd = connect_loopback(port);
  if (!send_all(fd, request)) {
    std::fprintf(stderr, "send failed\n");
    std::exit(1);
  }
  std::string answer = read_message(fd, scratch, true);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  close(fd);
  int status = answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
  if (status != expect_status) {
    std::fprintf(stderr, "expected %d, got: %.200s\n", expect_status, answer.c_str());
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

// Clients that send unauthenticated uploads back to back until the time is up.
int flood(uint16_t port, int clients, int seconds) {
  const std::string body = upload_body(8 * 1024 * 1024 - 1024);
  const std::string request =
      "POST /app/scans HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::atomic<long> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      std::vector<char> scratch(1 << 16);
      while (Clock::now() < end) {
        time_upload(port, request, 401, scratch);
        ++answered;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::printf("%d clients, %d s: %ld unauthenticated 8 MiB uploads answered (%.1f/s)\n", clients,
              seconds, answered.load(), static_cast<double>(answered) / seconds);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[2], "flood") == 0) {
    return flood(static_cast<uint16_t>(std::atoi(argv[1])), std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: quarn-upload-bench PORT [TOKEN|-] [RUNS] [BYTES]\n");
    return 2;
  }
  auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  std::string token = argc > 2 && std::strcmp(argv[2], "-") != 0 ? argv[2] : "";
  int runs = argc > 3 ? std::atoi(argv[3]) : 15;
  std::size_t bytes = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 8 * 1024 * 1024 - 1024;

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

  const std::string body = upload_body(bytes);
  auto request = [&](const std::string& extra) {
    return "POST /app/scans HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string anonymous = request("");
  // The same bytes with the first one spoiled: read in full, then refused at once as not JSON,
  // which times the reading alone.
  std::string spoiled = anonymous;
  spoiled[spoiled.find("\r\n\r\n") + 4] = '!';
  const std::string signed_in = request("Authorization: Bearer " + token + "\r\n");

  std::vector<char> scratch(1 << 20);
  std::vector<double> discard, read_only, no_token, with_token;
  for (int i = 0; i < runs + 1; ++i) {  // the first round warms up and is not counted
    double d = time_upload(discard_port, anonymous, 200, scratch);
    double r = time_upload(port, spoiled, 400, scratch);
    double a = time_upload(port, anonymous, 401, scratch);
    double t = token.empty() ? 0 : time_upload(port, signed_in, 200, scratch);
    if (i == 0) continue;
    discard.push_back(d);
    read_only.push_back(r);
    no_token.push_back(a);
    with_token.push_back(t);
  }
  Stats d = stats(discard), r = stats(read_only), a = stats(no_token), t = stats(with_token);
  std::printf("body %zu bytes, %d runs (median, min, max in ms)\n", body.size(), runs);
  std::printf("  discarding loopback reader     %8.2f %8.2f %8.2f\n", d.median, d.min, d.max);
  std::printf("  POST /app/scans, not JSON 400  %8.2f %8.2f %8.2f   %6.1fx the reader\n", r.median,
              r.min, r.max, r.median / d.median);
  std::printf("  POST /app/scans, no token 401  %8.2f %8.2f %8.2f   %6.1fx the reader\n", a.median,
              a.min, a.max, a.median / d.median);
  if (!token.empty()) {
    std::printf("  POST /app/scans, stored 200    %8.2f %8.2f %8.2f   %6.1fx the reader\n",
                t.median, t.min, t.max, t.median / d.median);
  }
  return 0;
}
