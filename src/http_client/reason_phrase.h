#pragma once
#include <string_view>

namespace quarn::http_client {

// The registered reason phrase of a status code ("Not Found" for 404); empty when unregistered.
std::string_view canonical_reason(int status);

}  // namespace quarn::http_client
