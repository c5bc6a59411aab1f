#pragma once
// Shared rules of the app API calls: a fresh client per call with a total limit of 8 s that sends
// nothing to another user's service on this machine, the address as base + route, and the text a
// failed send shows to the user.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "http_client/client.h"

namespace quarn::auth_client {

inline constexpr std::chrono::seconds kAppCallTimeout{8};
inline constexpr std::chrono::seconds kStatusCallTimeout{3};

// Each connection is checked once made, before a byte of the request goes out: one whose other
// end is a program of another user than `self` (this program's user when not given) is refused
// with `foreign_peer`'s sentence.
http_client::Client new_app_client();
http_client::Client new_app_client(uid_t self);
// The service base address, computed now, followed by `route` as plain text.
std::string app_url(std::string_view route);
// "The local Quarn server is not running." for a connection failure or a time-out; otherwise
// (an untrusted certificate or another user's service included) the client's own text.
std::string request_error_text(const http_client::Error& error);

}  // namespace quarn::auth_client
