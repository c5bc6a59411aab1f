#pragma once
// auth.json: the account service's configuration file. The account server program reads all of
// it; the desktop program reads only serverUrl. A fault anywhere makes the whole file unusable.
// Depends on nothing of the service, so the desktop side can link it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "auth/config/legal_config.h"
#include "common/result.h"

namespace quarn::auth_config {

struct FileGoogle {
  std::string client_id;      // "clientId"
  std::string client_secret;  // "clientSecret"

  bool operator==(const FileGoogle&) const = default;
};

struct FileSmtp {
  std::string host;
  std::optional<uint16_t> port;
  std::string username;  // empty when absent
  std::string password;  // empty when absent
  std::string from;
  std::optional<bool> starttls;

  bool operator==(const FileSmtp&) const = default;
};

struct FileConfig {
  std::optional<std::string> database_url;  // "databaseUrl"
  std::optional<FileGoogle> google;
  std::optional<FileSmtp> smtp;
  std::optional<LegalConfig> legal;
  std::optional<std::string> bind_address;  // "bindAddress"
  std::optional<uint16_t> port;
  std::optional<std::string> public_url;  // "publicUrl"
  std::optional<std::string> server_url;  // "serverUrl"
  // "trustCfConnectingIp": the service stands behind a proxy that sets cf-connecting-ip.
  std::optional<bool> trust_cf_connecting_ip;
  // "trustedProxies": the addresses or networks of the proxies whose X-Forwarded-For is
  // believed (checked by the server program, which alone uses them).
  std::optional<std::vector<std::string>> trusted_proxies;

  bool operator==(const FileConfig&) const = default;
};

// The four variables the location rule looks at; a value that is not valid UTF-8 is unset.
struct ConfigEnvironment {
  std::optional<std::string> quarn_config;
  std::optional<std::string> appdata;
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> home;

  static ConfigEnvironment from_process();
};

// QUARN_CONFIG (non-empty) names the file itself; otherwise the first of APPDATA,
// XDG_CONFIG_HOME and HOME that is set (even empty) gives {base}/com.quarn.trovik/auth.json;
// none when all are unset.
std::optional<std::filesystem::path> file_config_path(const ConfigEnvironment& env);

// Parses the file's text (a leading UTF-8 byte-order mark is dropped). The error is the
// reader's text with its position.
Result<FileConfig, std::string> parse_file_config(std::string_view text);
// Reads and parses the file; the error says what is wrong without quoting the file's content.
Result<FileConfig, std::string> read_file_config(const std::filesystem::path& path);

// The configuration from the process environment, read afresh at every call; none on any
// problem, silently.
std::optional<FileConfig> load_file_config();

}  // namespace quarn::auth_config
