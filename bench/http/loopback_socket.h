#pragma once
// The benchmark clients' side of a loopback connection: connect with Nagle off, send everything.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quarn::bench {

// A connected socket to 127.0.0.1:port, or -1 when the connection was refused (a full backlog).
inline int try_connect_loopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// A connected socket to 127.0.0.1:port; ends the program when nothing accepts there.
inline int connect_loopback(uint16_t port) {
  int fd = try_connect_loopback(port);
  if (fd < 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

// False when the peer stopped taking bytes (it may have answered and closed early).
inline bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace quarn::bench
