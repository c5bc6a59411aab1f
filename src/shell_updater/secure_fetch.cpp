/*
 * Fetches a URL while holding every address on the way to one rule: https, or plain http to this
 * machine. fetch sends one request per hop, checks each redirect target with is_update_address
 * before following it, and lets all hops share one total time limit. Client errors and exceeded
 * limits are turned into sentences by failure_text, with `what` as their subject.
 */
#include "shell_updater/secure_fetch.h"

#include <arpa/inet.h>

namespace quarn::shell_updater {
namespace {

constexpr int kMaxRedirects = 10;

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr address{};
  std::string text(host);
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Picks the largest unit that divides evenly: 120000 ms is "2 min", 90000 ms is "90 s", 1500 ms is
// "1500 ms".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 60000 == 0) return std::to_string(d.count() / 60000) + " min";
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

std::string failure_text(const http_client::Error& error, const FetchLimits& limits,
                         std::string_view what) {
  using Limit = http_client::Error::Limit;
  // The optional is tested along with the error kind because the sentence quotes its value;
  // without one, the client's own text is used.
  if (error.limit == Limit::stall && limits.stall) {
    return std::string(what) + " stopped arriving: nothing came for " +
           duration_text(*limits.stall);
  }
  if (error.limit == Limit::total && limits.total) {
    return std::string(what) + " did not arrive within " + duration_text(*limits.total);
  }
  if (error.limit == Limit::body_size) {
    return std::string(what) + " is larger than " + std::to_string(limits.max_body_bytes) +
           " bytes";
  }
  if (error.limit == Limit::receiver) return std::string(what) + " could not be received";
  return error.text();
}

}  // namespace

bool is_update_address(const http_client::Url& url) {
  if (url.host.empty()) return false;
  return url.scheme == "https" || (url.scheme == "http" && is_loopback_host(url.host));
}

Result<http_client::Response> fetch(std::string_view url, const http_client::Headers& headers,
                                    const FetchLimits& limits, std::string_view what,
                                    const std::function<bool(std::string_view)>& receiver) {
  std::optional<http_client::Url> target = http_client::parse_url(url);
  if (!target || !is_update_address(*target)) {
    return err("'" + std::string(url) + "' is not an https address");
  }
  // Redirects are followed here rather than by the client, so that each hop meets the rule.
  http_client::Client client(http_client::ClientOptions{.timeout = limits.total,
                                                        .follow_redirects = false,
                                                        .max_body_bytes = limits.max_body_bytes,
                                                        .stall_timeout = limits.stall});
  // One deadline for the whole chain: with a total of 30 s and 12 s spent on the first hop, the
  // second request gets 18 s. Without a total the value is not used.
  auto deadline = std::chrono::steady_clock::now() + limits.total.value_or(std::chrono::hours(0));
  for (int redirects = 0;; ++redirects) {
    http_client::Request request = http_client::Request::get(target->text);
    request.headers = headers;
    request.body_receiver = receiver;
    if (limits.total) {
      request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // With the time used up, the smallest positive timeout is sent instead of zero or a negative
      // one.
      if (request.timeout->count() <= 0) request.timeout = std::chrono::milliseconds(1);
    }
    auto response = client.send(request);
    if (!response) return err(failure_text(response.error(), limits, what));
    // Only a success status makes a broken body an error; other responses go on to the redirect
    // handling or to the caller.
    if (response->body_error && response->is_success()) {
      // Past the limits, a body that did not arrive whole was cut off by the connection's end.
      if (response->body_error->limit == http_client::Error::Limit::none) {
        return err(std::string(what) +
                   " was cut short: the connection ended before all of it arrived");
      }
      return err(failure_text(*response->body_error, limits, what));
    }
    // Any other status, 404 included, is returned as a response, so the caller has to look at it.
    // So is a redirect without a Location.
    if (!is_redirect(response->status)) return std::move(response).value();
    std::optional<std::string_view> location = response->header("Location");
    if (!location) return std::move(response).value();
    // A relative Location is resolved against the hop that sent it, not the first address.
    std::optional<http_client::Url> next = http_client::resolve_url(*target, *location);
    if (!next || !is_update_address(*next)) {
      return err("the redirect to '" + (next ? next->text : std::string(*location)) +
                 "' is not an https address");
    }
    // `redirects` counts those already followed: ten are followed, making eleven requests, and an
    // eleventh redirect is refused.
    if (redirects == kMaxRedirects) {
      return err("more than " + std::to_string(kMaxRedirects) + " redirects from " +
                 std::string(url));
    }
    target = std::move(next);
  }
}

}  // namespace quarn::shell_updater
