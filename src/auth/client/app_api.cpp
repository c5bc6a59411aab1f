#include "auth/client/app_api.h"

#include <unistd.h>

#include "auth/client/app_records.h"
#include "auth/client/base_url.h"
#include "auth/client/listener_owner.h"

namespace quarn::auth_client {

http_client::Client new_app_client() { return new_app_client(::geteuid()); }

http_client::Client new_app_client(uid_t self) {
  return http_client::Client(http_client::ClientOptions{
      .timeout = kAppCallTimeout,
      .connection_check = [self](const http_client::ConnectionEnds& ends) {
        return foreign_peer(ends, self);
      }});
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
