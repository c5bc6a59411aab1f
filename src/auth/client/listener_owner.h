#pragma once
// Whose program listens on a port of this machine's loopback. On a machine with several users
// the local account server's port may be held by another user's server: the desktop program
// must then neither start its own there (it could not listen) nor send that server its
// session, its sign-ins or its scans.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http_client/client.h"

namespace quarn::auth_client {

// The owners of the listening TCP sockets that a connection to 127.0.0.1 or ::1 on `port`
// could reach, as the kernel lists them (/proc/net/tcp and tcp6): the first one that is not
// `uid`, or none when every such listener is `uid`'s, when none listens, or when the lists
// cannot be read.
std::optional<uid_t> foreign_listener(std::uint16_t port, uid_t uid);

// The sentence for a port held by another user: "Port 8465 on this machine is taken by another
// user's service (alice), ...".
std::string foreign_port_text(std::uint16_t port, uid_t owner);

// For an address of this machine (a loopback host: 127.0.0.0/8, ::1, localhost), whether the
// program that listens there is another user's: the sentence then, else none. Any other
// address is not looked at.
std::optional<std::string> foreign_local_service(std::string_view url);

// For the connection a request is about to go out on: the sentence when the socket at its other
// end (the one the kernel lists with this connection's two ends crossed; an accepted socket is
// its listener's owner's) is not `uid`'s, or when a connection to the loopback finds no such
// socket (or its addresses do not read); none otherwise. An end on another machine is in no list
// here and is not judged. This is what keeps a service that took the port after
// `foreign_local_service` looked from being sent anything.
std::optional<std::string> foreign_peer(const http_client::ConnectionEnds& ends, uid_t uid);

}  // namespace quarn::auth_client
