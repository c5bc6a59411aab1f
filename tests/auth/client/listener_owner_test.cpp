// Whose listener holds a loopback port, read from the kernel's lists of IPv4 and IPv6 sockets.
#include "auth/client/listener_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace quarn::auth_client {
namespace {

// A socket of this process listening on `address` at a port the system chooses; closed with it.
class Listening {
 public:
  explicit Listening(const std::string& address) {
    const bool v6 = address.find(':') != std::string::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (v6) {
      int only = 1;  // the IPv6 list alone must show it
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
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
      return;
    }
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  }
  ~Listening() {
    if (fd_ >= 0) ::close(fd_);
  }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;

  std::uint16_t port() const { return port_; }  // 0 when it could not listen

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Every address a connection to the loopback reaches, in either list: the listener is this
// user's, so it is foreign to any other user and to this one never.
TEST(ForeignListener, ListenersThatTheLoopbackReachesInBothLists) {
  const uid_t me = ::geteuid();
  for (const char* address : {"127.0.0.1", "127.0.0.2", "0.0.0.0", "::1", "::"}) {
    Listening listener(address);
    if (listener.port() == 0) {
      // A machine without IPv6 (a container may have it switched off) has nothing to list there.
      EXPECT_NE(std::string(address).find(':'), std::string::npos) << address << ": cannot listen";
      continue;
    }
    EXPECT_EQ(foreign_listener(listener.port(), me + 1), me) << address;
    EXPECT_EQ(foreign_listener(listener.port(), me), std::nullopt) << address;
  }
}

TEST(ForeignListener, APortNobodyListensOnHasNoOwner) {
  std::uint16_t port = 0;
  {
    Listening gone("127.0.0.1");
    port = gone.port();
  }
  ASSERT_NE(port, 0);
  EXPECT_EQ(foreign_listener(port, ::geteuid() + 1), std::nullopt);
}

}  // namespace
}  // namespace quarn::auth_client
