#pragma once
// A socket listening on a loopback address at a port the system chooses, and one connection
// taken on it: what a client sent there and from which port. Shows whether a client sent
// anything on a connection before it hung up.
#include <cstdint>
#include <string>
#include <thread>

namespace quarn::test {

class LoopbackListener {
 public:
  // "127.0.0.1", "::1", "::", ...: an IPv6 address is listened on for IPv6 alone unless
  // `v6_only` is false.
  explicit LoopbackListener(const std::string& address, bool v6_only = true);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }  // 0 when it could not listen

  struct Taken {
    std::string bytes;            // everything that arrived
    std::uint16_t peer_port = 0;  // 0 when no connection came within 5 s
  };
  // Takes one connection on a thread of its own and keeps what arrives until a request's head is
  // whole (then answered "204 No Content") or the client hangs up.
  void take_one_connection();
  // Waits for that connection to end.
  Taken taken();

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread taker_;
  Taken taken_;
};

}  // namespace quarn::test
