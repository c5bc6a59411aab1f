/*
 * Turns the parsed configuration file and the environment's database URL into the settings the
 * server starts from, and words two texts about its address. server_settings fills one value field
 * by field and stops at the first fault, returning a sentence that main logs before exiting. An
 * empty public URL is a valid outcome: main fills it through default_public_url once the port is
 * bound, and then also arranges for proxy_without_public_url to be logged.
 */
#include "bin/quarn-server/server_settings.h"

#include "auth/server/http/ip_address.h"

namespace quarn::server_main {

std::string proxy_without_public_url(bool clients_told_apart) {
  std::string text =
      "quarn-server: requests come through a proxy (they carry X-Forwarded-For), but auth.json "
      "has no publicUrl: set it to the address browsers use, exactly (scheme, host and port, "
      "such as https://accounts.example.org). Until then every form from a browser is refused "
      "(403), the session cookie lacks Secure";
  if (clients_told_apart)
    return text + ", and the desktop sign-in link names this server's own address.";
  return text +
         ", the desktop sign-in link names this server's own address, and all clients share one "
         "allowance of sign-in attempts.";
}

std::string default_public_url(const std::string& bind_address, uint16_t port) {
  bool v6 = bind_address.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + bind_address + "]" : bind_address) + ":" + std::to_string(port);
}

Result<ServerSettings, std::string> server_settings(
    const std::optional<auth_config::FileConfig>& file,
    const std::optional<std::string>& env_database_url) {
  ServerSettings s;
  // A missing file reads as a default FileConfig, so the lines below need no separate case for it.
  const auth_config::FileConfig c = file.value_or(auth_config::FileConfig{});
  if (env_database_url) {
    s.database_url = *env_database_url;
  } else if (c.database_url && !c.database_url->empty()) {
    s.database_url = *c.database_url;
  } else {
    // Reached also when databaseUrl is present but empty.
    return err(
        std::string("no database configured: set databaseUrl in auth.json or QUARN_DATABASE_URL"));
  }
  s.bind_address = c.bind_address.value_or(kDefaultBindAddress);
  // The bind address is meant to be an IP literal, so this one host name is translated; other
  // names pass through unchanged.
  if (s.bind_address == "localhost") s.bind_address = "127.0.0.1";
  s.port = c.port.value_or(kDefaultPort);
  s.public_url = c.public_url.value_or("");
  // Links are built by appending paths to the public URL.
  while (s.public_url.ends_with('/')) s.public_url.pop_back();

  if (c.google) s.service.google = auth::GoogleConfig{c.google->client_id, c.google->client_secret};
  if (c.smtp) {
    // Without a word on TLS, mail goes through STARTTLS on the submission port; implicit TLS
    // defaults to port 465.
    bool starttls = c.smtp->starttls.value_or(true);
    s.service.smtp = auth::SmtpConfig{
        c.smtp->host,     c.smtp->port.value_or(starttls ? uint16_t{587} : uint16_t{465}),
        c.smtp->username, c.smtp->password,
        c.smtp->from,     starttls};
  }
  s.service.legal = c.legal;
  s.service.trust_cf_connecting_ip = c.trust_cf_connecting_ip.value_or(false);
  if (c.trusted_proxies) {
    for (const std::string& proxy : *c.trusted_proxies) {
      // Parsed just to reject a bad entry at start-up; the list itself is stored as text. The
      // first entry that fails ends the whole call.
      if (!http::IpNetwork::parse(proxy)) {
        return err("trustedProxies: \"" + proxy +
                   "\" is not an IP address or network (such as 127.0.0.1 or 10.0.0.0/8)");
      }
    }
  }
  s.service.trusted_proxies = c.trusted_proxies;
  return s;
}

}  // namespace quarn::server_main
