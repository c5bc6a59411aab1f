#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for client tests. Every connection is served on a thread of
// its own: one request is read, the handler's raw answer bytes are written, and the connection is
// closed. Raw bytes let a test send any status line, a short body, or nothing at all.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quarn::test {

struct ReceivedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string path() const;
  std::string query() const;  // without '?'; empty when there is none
  std::optional<std::string> header(std::string_view name) const;
};

// An answer with Content-Length and "Connection: close". `extra_headers` are whole lines
// without the line end ("Location: /x").
std::string http_answer(int status, std::string_view reason, std::string_view body = {},
                        const std::vector<std::string>& extra_headers = {},
                        std::string_view content_type = "application/json");

class FakeHttpServer {
 public:
  // Returns the raw answer; an empty text closes the connection without answering.
  using Handler = std::function<std::string(const ReceivedRequest&)>;
  // Sends the raw answer itself, in as many parts as it likes (`send` is false once the client
  // has gone); the connection closes when it returns.
  using Send = std::function<bool(std::string_view bytes)>;
  using StreamHandler = std::function<void(const ReceivedRequest&, const Send& send)>;

  explicit FakeHttpServer(Handler handler);
  explicit FakeHttpServer(StreamHandler handler);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  uint16_t port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:{port}"
  std::vector<ReceivedRequest> requests() const;
  void stop();

 private:
  void accept_loop();
  void serve(int fd);

  StreamHandler handler_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<ReceivedRequest> requests_;
};

// A loopback port that was free a moment ago.
uint16_t free_loopback_port();

}  // namespace quarn::test
