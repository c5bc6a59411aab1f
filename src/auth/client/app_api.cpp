#include "auth/client/app_api.h"

#include "auth/client/app_records.h"
#include "auth/client/base_url.h"

namespace quarn::auth_client {

http_client::Client new_app_client() {
  return http_client::Client(http_client::ClientOptions{.timeout = kAppCallTimeout});
}

std::string app_url(std::string_view route) { return server_base_url() + std::string(route); }

std::string request_error_text(const http_client::Error& error) {
  // A service that answers with a certificate this machine does not trust is running: the user
  // has to know what stands between them.
  if (error.untrusted_certificate) return error.text();
  if (error.is_connect() || error.is_timeout()) return std::string(kServerNotRunning);
  return error.text();
}

}  // namespace quarn::auth_client
