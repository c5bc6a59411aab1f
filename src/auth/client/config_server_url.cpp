#include "auth/client/base_url.h"

namespace quarn::auth_client {

// Placeholder until the shared auth.json reader lands.
std::optional<std::string> config_server_url() { return std::nullopt; }

}  // namespace quarn::auth_client
