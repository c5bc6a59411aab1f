/*
 * Builds a request from the base address and a path, sends it, and reduces the response to status,
 * body and one cookie value. Both request methods end in send, which passes the client's error on
 * as the result; a response it gets becomes an answer whatever its status. A session is carried by
 * the caller, who runs the received value through cookie_pair and passes it to the next call.
 */
#include "bin/acctprobe/web_client.h"

#include "bin/acctprobe/probe_output.h"

namespace quarn::acctprobe {

namespace {

bool is_header_text(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

}  // namespace

WebClient::WebClient(const SmokeRun& run, Redirects redirects)
    : base_url_(run.base_url),
      client_(http_client::ClientOptions{.follow_redirects = redirects == Redirects::follow}) {}

Result<WebAnswer, http_client::Error> WebClient::post_form(std::string_view path,
                                                           const http_client::FormFields& fields,
                                                           std::optional<std::string> cookie) {
  auto request = http_client::Request::post(base_url_ + std::string(path));
  request.form_body(fields);
  if (cookie) request.headers.emplace_back("cookie", std::move(*cookie));
  return send(request);
}

Result<WebAnswer, http_client::Error> WebClient::get(std::string_view path,
                                                     std::optional<std::string> cookie) {
  auto request = http_client::Request::get(base_url_ + std::string(path));
  if (cookie) request.headers.emplace_back("cookie", std::move(*cookie));
  return send(request);
}

Result<WebAnswer, http_client::Error> WebClient::send(const http_client::Request& request) {
  auto response = client_.send(request);
  if (!response) return err(std::move(response).error());
  WebAnswer answer;
  answer.status = response->status;
  // A body that could not be read leaves the text empty but does not fail the call, so status and
  // cookie can still be checked.
  if (!response->body_error) answer.body = std::move(response->body);
  if (auto cookie = response->header("set-cookie"); cookie && is_header_text(*cookie))
    answer.set_cookie = std::string(*cookie);
  return answer;
}

std::string cookie_pair(std::string_view set_cookie) {
  // Without a ';' find gives npos, and substr then takes the whole text.
  return std::string(set_cookie.substr(0, set_cookie.find(';')));
}

// The three-argument call picks the general overload, so this does not call itself.
WebAnswer need(Result<WebAnswer, http_client::Error> answer, std::string_view step) {
  return need(std::move(answer), step, [](const http_client::Error& e) { return e.text(); });
}

}  // namespace quarn::acctprobe
