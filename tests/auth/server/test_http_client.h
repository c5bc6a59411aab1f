#pragma once
// A small libcurl client for the server tests, plus raw sockets for misbehaving clients.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn::test {

struct HttpCall {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{10'000};
  std::string ca_file;  // https: the certificate authority to verify the server against
  std::string from;     // the local address to connect from (127.0.0.2: another client)
};

struct HttpResult {
  long status = 0;  // 0 when the request failed
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string error;  // curl's text when the request failed
  long new_connections = 0;

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

// One client keeps its connection between calls (keep-alive).
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  HttpResult call(const HttpCall& call);

 private:
  void* curl_;
};

HttpResult http_call(const HttpCall& call);

struct RawOptions {
  const char* from = nullptr;  // a local IPv4 address to connect from (127.0.0.2: another client)
  int receive_buffer = 0;      // SO_RCVBUF when not 0: a client that takes little at a time
};

// A plain TCP connection to 127.0.0.1:port (blocking, with a receive time-out).
class RawConnection {
 public:
  explicit RawConnection(unsigned short port, RawOptions options = {});
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  bool connected() const { return fd_ >= 0; }
  bool send_all(std::string_view data);
  // Everything until the peer closes or `timeout` passes; `closed` tells which.
  std::string read_all(std::chrono::milliseconds timeout, bool* closed = nullptr);
  // What arrives until it holds `marker` (or the peer closes, or `timeout` passes).
  std::string read_until(std::string_view marker, std::chrono::milliseconds timeout);
  // True when the peer closed the connection within `timeout`.
  bool closed_by_peer_within(std::chrono::milliseconds timeout);
  // What one receive gives of at most `n` bytes, waiting up to `timeout` for it; empty when the
  // peer closed (`closed` set) or nothing came.
  std::string read_some(std::size_t n, std::chrono::milliseconds timeout, bool* closed);

 private:
  // Appends what arrives while `more` holds; true when the peer closed, false on time-out or
  // once `more` no longer holds.
  bool read_while(std::string& out, std::chrono::milliseconds timeout,
                  const std::function<bool(const std::string&)>& more);
  int fd_ = -1;
};

// Raises the soft limit of open files to the hard limit.
void raise_open_file_limit();

}  // namespace quarn::test
