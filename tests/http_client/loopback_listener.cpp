/*
 * Listens on an IPv4 or IPv6 loopback address and lets a background thread take one connection.
 * That thread alone fills taken_, and taken() joins it before reading, so no lock is needed. A
 * failed setup step leaves port_ at 0, which is how the caller learns of it.
 */
#include "http_client/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace quarn::test {
namespace {

std::uint16_t port_of(const sockaddr_storage& address) {
  return ntohs(address.ss_family == AF_INET6
                   ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                   : reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

}  // namespace

LoopbackListener::LoopbackListener(const std::string& address, bool v6_only) {
  // Only IPv6 addresses contain a colon, so it decides the family.
  const bool v6 = address.find(':') != std::string::npos;
  fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_storage storage{};
  socklen_t size = 0;
  if (v6) {
    int only = v6_only ? 1 : 0;
    ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    if (::inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) != 1) return;
    size = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &a->sin_addr) != 1) return;
    size = sizeof *a;
  }
  // size goes in as the length of the chosen address type; getsockname then fills in the port the
  // kernel picked.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd_, 4) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
    return;
  }
  port_ = port_of(storage);
}

LoopbackListener::~LoopbackListener() {
  // The thread still uses fd_, so it is joined before the descriptor is closed; this can take as
  // long as its polls wait.
  if (taker_.joinable()) taker_.join();
  if (fd_ >= 0) ::close(fd_);
}

void LoopbackListener::take_one_connection() {
  // Assigning over a thread that is still joinable ends the program, so call taken() before taking
  // another connection.
  taker_ = std::thread([this] {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 5000) <= 0) return;
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (fd < 0) return;
    taken_.peer_port = port_of(peer);
    char buffer[4096];
    pollfd reading{fd, POLLIN, 0};
    // The whole text is searched each time, since the blank line may be split between two reads.
    // The 5 s limit applies to each wait, not to the total.
    while (taken_.bytes.find("\r\n\r\n") == std::string::npos && ::poll(&reading, 1, 5000) > 0) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      taken_.bytes.append(buffer, static_cast<size_t>(n));
    }
    if (taken_.bytes.find("\r\n\r\n") != std::string::npos) {
      constexpr std::string_view kAnswer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
      (void)::send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
  });
}

LoopbackListener::Taken LoopbackListener::taken() {
  if (taker_.joinable()) taker_.join();
  return taken_;
}

}  // namespace quarn::test
