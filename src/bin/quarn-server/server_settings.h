#pragma once
// quarn-server's settings: auth.json (located by the usual rule) with QUARN_DATABASE_URL
// winning over databaseUrl, and the defaults 127.0.0.1 and port 8465.
#include <cstdint>
#include <optional>
#include <string>

#include "auth/config/file_config.h"
#include "auth/core/service_config.h"
#include "common/result.h"

namespace quarn::server_main {

inline constexpr uint16_t kDefaultPort = 8465;
inline constexpr const char* kDefaultBindAddress = "127.0.0.1";

struct ServerSettings {
  std::string database_url;  // never printed: it may hold a password
  std::string bind_address;  // an IP literal
  uint16_t port = kDefaultPort;
  // The configured public URL; when empty, http://{bind address}:{bound port}.
  std::string public_url;
  auth::ServiceConfig service;  // everything but the public URL
};

// `file` is none when no configuration file was found; `env_database_url` is
// QUARN_DATABASE_URL when set to non-empty UTF-8 text. The error is one sentence for the user.
Result<ServerSettings, std::string> server_settings(
    const std::optional<auth_config::FileConfig>& file,
    const std::optional<std::string>& env_database_url);

// What the server says when requests come through a proxy and auth.json names no publicUrl; that
// all clients share one allowance of sign-in attempts only when the proxy is not believed
// (`clients_told_apart` false: trustedProxies does not name it).
std::string proxy_without_public_url(bool clients_told_apart);

// "http://{host}:{port}", with an IPv6 host in brackets.
std::string default_public_url(const std::string& bind_address, uint16_t port);

}  // namespace quarn::server_main
