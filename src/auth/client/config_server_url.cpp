/*
 * Reads the configuration file again at each call; a failed load counts as no address.
 */
#include "auth/client/base_url.h"
#include "auth/config/file_config.h"

namespace quarn::auth_client {

std::optional<std::string> config_server_url() {
  auto config = auth_config::load_file_config();
  if (!config) return std::nullopt;
  return normalized_server_url(std::move(config->server_url));
}

}  // namespace quarn::auth_client
