#pragma once
// A TCP listener on 127.0.0.1 that accepts connections, holds them open and never sends a byte:
// a mail server that has hung. It counts what it accepted and notices when clients give up.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quarn::test {

class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }
  // Connections the client side has closed.
  int closed_by_client() const { return closed_.load(); }
  // Waits up to `limit` until at least `n` connections were accepted.
  bool wait_accepted(int n, std::chrono::milliseconds limit) const;
  bool wait_closed_by_client(int n, std::chrono::milliseconds limit) const;

 private:
  void run();
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

// A loopback port on which nothing listens (bound once, then closed).
uint16_t closed_port();

}  // namespace quarn::test
