/*
 * Picks the service address from the environment, then the configuration, then the build setting,
 * keeping nothing between calls.
 */
#include "auth/client/base_url.h"

#include <cstdlib>

#include "common/utf8.h"

#ifndef QUARN_PUBLIC_ORIGIN
#error "QUARN_PUBLIC_ORIGIN must be set by the build"
#endif

namespace quarn::auth_client {

std::string_view public_origin() { return QUARN_PUBLIC_ORIGIN; }

std::optional<std::string> normalized_server_url(std::optional<std::string> server_url) {
  if (!server_url) return std::nullopt;
  while (!server_url->empty() && server_url->back() == '/') server_url->pop_back();
  // A value of only slashes, such as "//", ends up empty and counts as not set.
  if (server_url->empty()) return std::nullopt;
  return server_url;
}

std::string server_base_url() {
  const char* env = std::getenv("QUARN_SERVER_URL");
  // An empty or non-UTF-8 variable is passed over like a missing one.
  if (env != nullptr && *env != '\0' && is_valid_utf8(env)) return env;
  if (auto configured = config_server_url()) return *configured;
  return std::string(public_origin());
}

}  // namespace quarn::auth_client
