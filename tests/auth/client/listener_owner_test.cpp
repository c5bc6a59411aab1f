// Whose listener holds a loopback port, and whose program is at the other end of a connection,
// read from the kernel's lists of IPv4 and IPv6 sockets.
#include "auth/client/listener_owner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "auth/client/app_api.h"
#include "http_client/loopback_listener.h"

namespace quarn::auth_client {
namespace {

// Every address a connection to the loopback reaches, in either list: the listener is this
// user's, so it is foreign to any other user and to this one never.
TEST(ForeignListener, ListenersThatTheLoopbackReachesInBothLists) {
  const uid_t me = ::geteuid();
  for (const char* address : {"127.0.0.1", "127.0.0.2", "0.0.0.0", "::1", "::"}) {
    test::LoopbackListener listener(address);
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
    test::LoopbackListener gone("127.0.0.1");
    port = gone.port();
  }
  ASSERT_NE(port, 0);
  EXPECT_EQ(foreign_listener(port, ::geteuid() + 1), std::nullopt);
}

// The check is made on the connection the request goes out on, so a service that took the port
// after any earlier look still gets nothing: here the listener is this user's, and a client of
// another user is refused before a byte of its request (its token least of all) arrives. An IPv4
// connection accepted on IPv6's any-address is listed in tcp6 in its mapped form.
TEST(ForeignPeer, TheOtherEndOfTheConnectionMustBeOursBeforeAnythingIsSent) {
  using namespace std::chrono_literals;
  const uid_t me = ::geteuid();
  struct Case {
    const char* listen;
    bool v6_only;
    const char* host;
  };
  for (const Case& c : {Case{"127.0.0.1", true, "127.0.0.1"}, Case{"::1", true, "[::1]"},
                        Case{"::", false, "127.0.0.1"}}) {
    for (const uid_t self : {me, me + 1}) {
      test::LoopbackListener listener(c.listen, c.v6_only);
      if (listener.port() == 0) {
        // A machine without IPv6 (a container may have it switched off) cannot listen there.
        EXPECT_NE(std::string(c.listen).find(':'), std::string::npos) << c.listen;
        break;
      }
      listener.take_one_connection();
      auto request = http_client::Request::post(std::string("http://") + c.host + ":" +
                                                std::to_string(listener.port()) + "/app/scans");
      request.bearer_token = "secret";
      request.timeout = 5s;
      auto answer = new_app_client(self).send(request.json_body("{}"));
      const std::string arrived = listener.taken().bytes;
      if (self == me) {
        ASSERT_TRUE(answer.ok()) << c.listen << ": " << answer.error().detail;
        EXPECT_EQ(answer->status, 204) << c.listen;
        EXPECT_NE(arrived.find("Authorization: Bearer secret"), std::string::npos) << c.listen;
        continue;
      }
      ASSERT_FALSE(answer.ok()) << c.listen;
      EXPECT_EQ(answer.error().kind, http_client::ErrorKind::Refused) << c.listen;
      EXPECT_EQ(answer.error().text(), foreign_port_text(listener.port(), me)) << c.listen;
      EXPECT_EQ(arrived, "") << c.listen;
    }
  }
}

// A peer on the loopback that the lists do not show cannot be told to be ours; one on another
// machine is in no list here.
TEST(ForeignPeer, AnEndTheListsDoNotShowIsRefusedOnlyOnTheLoopback) {
  const uid_t me = ::geteuid();
  const std::string unknown =
      "Whose service answers on port 2 of this machine could not be told, so it is not taken "
      "for your own account server: nothing is sent there.";
  const std::pair<http_client::ConnectionEnds, std::optional<std::string>> cases[] = {
      {{"127.0.0.1", 1, "127.0.0.1", 2}, unknown},
      {{"::1", 1, "::1", 2}, unknown},
      {{"192.0.2.7", 1, "192.0.2.1", 2}, std::nullopt},
      {{"2001:db8::7", 1, "2001:db8::1", 2}, std::nullopt},
      {{"127.0.0.1", 1, "not an address", 2}, unknown},
  };
  for (const auto& [ends, refusal] : cases) {
    EXPECT_EQ(foreign_peer(ends, me), refusal) << ends.remote_address;
  }
}

}  // namespace
}  // namespace quarn::auth_client
