#pragma once
// Requests of the updater: the feed and the package are fetched from https addresses only (plain
// http only from the machine itself, as a local account service and the tests serve it), and
// every redirect is held to the same rule, so no hop of an update travels in the clear.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "http_client/client.h"
#include "http_client/url.h"

namespace quarn::shell::updater {

// https with a host, or http to a loopback host (127.0.0.0/8, ::1, localhost).
bool is_update_address(const http_client::Url& url);

struct FetchLimits {
  std::optional<std::chrono::milliseconds> total;  // the whole request, redirects included
  std::optional<std::chrono::milliseconds> stall;  // no byte for this long
  std::size_t max_body_bytes = http_client::kMaxBodyBytes;
};

// GET `url` with these headers, following at most 10 redirects that keep to the address rule.
// Errors: "'{url}' is not an https address", "the redirect to '{url}' is not an https address",
// "{what} stopped arriving: nothing came for {n} s", "{what} is larger than {n} bytes", and
// otherwise the client's own error text. `what` names the answer ("the package").
Result<http_client::Response> fetch(std::string_view url, const http_client::Headers& headers,
                                    const FetchLimits& limits, std::string_view what);

}  // namespace quarn::shell::updater
