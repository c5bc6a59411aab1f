/*
 * Trades an authorization code for the identity behind it, with two requests made one after the
 * other over one client. answer_body reduces each answer to its body or an error text, and the
 * first failure ends the exchange. Whether the address is verified is only passed on; the caller
 * has to judge it.
 */
#include "auth/server/google_exchange.h"

#include <chrono>

#include "auth/records/google_records.h"
#include "common/unicode.h"
#include "http_client/client.h"

namespace quarn::server {

namespace {

// Neither request may hold a worker for long; a time-out counts as a failed exchange.
constexpr std::chrono::seconds kRequestTimeout{15};

// The body of a successful answer, or the client's description of the failure.
Result<std::string, std::string> answer_body(http_client::Client& client,
                                             const http_client::Request& request) {
  auto response = client.send(request);
  if (!response) return err(response.error().text());
  if (auto status = http_client::status_error(*response)) return err(status->text());
  // A good status does not prove a whole body, so a body error is looked for before the text is
  // used.
  if (response->body_error) return err(response->body_error->text());
  return std::move(response->body);
}

}  // namespace

std::string google_redirect_uri(std::string_view public_url) {
  return std::string(public_url) + "/auth/google/callback";
}

Result<GoogleIdentity, std::string> google_exchange(std::string_view code,
                                                    const auth::GoogleConfig& google,
                                                    std::string_view public_url) {
  // With redirects off, the form with the client secret and the request with the access token go
  // to the configured endpoints only.
  http_client::Client client(
      http_client::ClientOptions{.timeout = kRequestTimeout, .follow_redirects = false});

  auto token_request = http_client::Request::post(google.endpoints.token);
  token_request.form_body({{"code", std::string(code)},
                           {"client_id", google.client_id},
                           {"client_secret", google.client_secret},
                           {"redirect_uri", google_redirect_uri(public_url)},
                           {"grant_type", "authorization_code"}});
  auto token_body = answer_body(client, token_request);
  if (!token_body) return err(std::move(token_body).error());
  auto token = records::read_token_response(*token_body);
  // decode_error is given nothing of the answer, so its text cannot quote a token.
  if (!token) return err(http_client::decode_error().text());

  auto info_request = http_client::Request::get(google.endpoints.userinfo);
  info_request.bearer_token = token->access_token;
  auto info_body = answer_body(client, info_request);
  if (!info_body) return err(std::move(info_body).error());
  auto info = records::read_user_info(*info_body);
  if (!info) return err(http_client::decode_error().text());

  GoogleIdentity identity;
  identity.subject = std::move(info->sub);
  identity.address = info->email.value_or(std::string());
  if (info->name && !is_blank(*info->name)) {
    identity.display_name = std::move(*info->name);
  } else {
    // Reads identity.address, which must therefore be set first. The part before "@" is kept;
    // without an "@" the whole address is used, and an empty address leaves the name empty.
    identity.display_name = identity.address.substr(0, identity.address.find('@'));
  }
  identity.picture = std::move(info->picture);
  identity.address_verified = info->email_verified;
  return identity;
}

}  // namespace quarn::server
