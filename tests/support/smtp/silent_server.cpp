/*
 * Runs one background thread that polls a wake pipe, a listening loopback socket and the
 * connections it has accepted. That thread alone holds the list of connections; the test's side
 * learns of them through two atomic counters. A byte in the pipe ends the thread, which is how the
 * destructor stops it.
 */
#include "smtp/silent_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "wait/eventually.h"

namespace quarn::test {
namespace {

int bound_loopback_socket(uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in a{};
  // The port stays 0, so the kernel picks a free one and getsockname reads it back.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

SilentServer::SilentServer() {
  listen_fd_ = bound_loopback_socket(&port_);
  if (::listen(listen_fd_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("listen");
  }
  // Started last, because run() uses both the socket and the pipe.
  thread_ = std::thread([this] { run(); });
}

SilentServer::~SilentServer() {
  (void)!::write(wake_[1], "x", 1);
  // The thread still polls these descriptors, so they are closed only after it has ended.
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

bool SilentServer::wait_accepted(int n, std::chrono::milliseconds limit) const {
  return eventually([&] { return accepted_.load() >= n; }, limit);
}

bool SilentServer::wait_closed_by_client(int n, std::chrono::milliseconds limit) const {
  return eventually([&] { return closed_.load() >= n; }, limit);
}

void SilentServer::run() {
  std::vector<int> connections;
  while (true) {
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (int c : connections) fds.push_back({c, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        connections.push_back(c);
        ++accepted_;
      }
    }
    // Connections start at index 2. The loop walks this round's snapshot, so erasing from the list
    // does not disturb it, and a connection accepted just now is first polled in the next round.
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      char buf[512];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // Received bytes are dropped; end of stream and a read error both count as closed by the
      // client.
      if (n <= 0) {
        ::close(fds[i].fd);
        std::erase(connections, fds[i].fd);
        ++closed_;
      }
    }
  }
  for (int c : connections) ::close(c);
}

uint16_t closed_port() {
  uint16_t port = 0;
  ::close(bound_loopback_socket(&port));
  return port;
}

}  // namespace quarn::test
