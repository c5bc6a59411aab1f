#pragma once
// The account service base address, worked out anew at every use: QUARN_SERVER_URL, else
// serverUrl of auth.json, else the built-in public origin. Callers append routes that begin with
// "/" as plain text.
#include <optional>
#include <string>
#include <string_view>

namespace quarn::auth_client {

// The built-in origin of the public account service (a build setting).
std::string_view public_origin();

std::string server_base_url();
// serverUrl of auth.json without its trailing "/" characters; none when absent, empty after
// that, or when auth.json is missing or unusable.
std::optional<std::string> config_server_url();
// The trailing-"/" rule of config_server_url on a given value.
std::optional<std::string> normalized_server_url(std::optional<std::string> server_url);

}  // namespace quarn::auth_client
