#pragma once
// The account service's configuration; never changed after start-up.
#include <cstdint>
#include <optional>
#include <string>

#include "auth/records/legal_config.h"

namespace quarn::auth {

struct GoogleConfig {
  std::string client_id;
  std::string client_secret;
};

struct SmtpConfig {
  std::string host;
  uint16_t port = 0;
  std::string username;
  std::string password;
  std::string from;
  bool starttls = false;
};

struct ServiceConfig {
  std::string public_url;  // base of every link, used as given
  std::optional<GoogleConfig> google;
  std::optional<SmtpConfig> smtp;
  std::optional<LegalConfig> legal;
};

}  // namespace quarn::auth
