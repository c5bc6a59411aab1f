#pragma once
// The account service's configuration; never changed after start-up.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/config/legal_config.h"

namespace quarn::auth {

// Google's OAuth 2.0 endpoints: built in, never read from auth.json; tests point them at a
// provider of their own on loopback.
struct GoogleEndpoints {
  std::string authorization = "https://accounts.google.com/o/oauth2/v2/auth";
  std::string token = "https://oauth2.googleapis.com/token";
  std::string userinfo = "https://openidconnect.googleapis.com/v1/userinfo";
};

struct GoogleConfig {
  std::string client_id;
  std::string client_secret;  // sent to the token endpoint only; never shown or printed
  GoogleEndpoints endpoints;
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
  std::optional<auth_config::LegalConfig> legal;
  // The proxy in front of the service sets cf-connecting-ip on every request, so that header
  // names the client (auth.json "trustCfConnectingIp"; off unless set).
  bool trust_cf_connecting_ip = false;
  // The addresses or networks ("192.0.2.0/24") of the proxies whose X-Forwarded-For names the
  // client (auth.json "trustedProxies"). None: any loopback or private peer, and only when the
  // public URL's host is not a loopback name.
  std::optional<std::vector<std::string>> trusted_proxies;
};

}  // namespace quarn::auth
