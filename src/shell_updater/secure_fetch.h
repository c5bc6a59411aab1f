#pragma once
// Requests of the updater: the feed and the package are fetched from https addresses only (plain
// http only from the machine itself, as a local account service and the tests serve it), and
// every redirect is held to the same rule, so no hop of an update travels in the clear.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "http_client/client.h"
#include "http_client/url.h"

namespace quarn::shell_updater {

// https with a host, or http to a loopback host (127.0.0.0/8, ::1, localhost).
bool is_update_address(const http_client::Url& url);

struct FetchLimits {
  std::optional<std::chrono::milliseconds> total;  // the whole request, redirects included
  std::optional<std::chrono::milliseconds> stall;  // no byte for this long
  std::size_t max_body_bytes = http_client::kMaxBodyBytes;
};

// GET `url` with these headers, following at most 10 redirects that keep to the address rule.
// With a `receiver`, the body of a 2xx answer goes to it as it arrives (see
// http_client::Request::body_receiver); a receiver that refuses a part ends the fetch with
// "{what} could not be received". Errors: "'{url}' is not an https address", "the redirect to
// '{url}' is not an https address", "{what} stopped arriving: nothing came for {n} s", "{what}
// did not arrive within {n} min", "{what} is larger than {n} bytes", and otherwise the client's
// own error text (an answer whose body broke off is an error too). `what` names the answer
// ("the package").
Result<http_client::Response> fetch(
    std::string_view url, const http_client::Headers& headers, const FetchLimits& limits,
    std::string_view what, const std::function<bool(std::string_view part)>& receiver = {});

}  // namespace quarn::shell_updater
