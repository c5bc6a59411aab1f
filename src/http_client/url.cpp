/*
 * Loads the text into a fresh libcurl URL handle for each operation, lets libcurl parse, resolve
 * or edit it, and copies the parts out into a plain `Url`, so no handle outlives a call. Between
 * calls a `Url` is carried by its `text` alone, which is parsed again when a reference or a query
 * is applied. Failures come back as nullopt, without a cause.
 */
#include "http_client/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace quarn::http_client {
namespace {

struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// Schemes libcurl cannot transfer still parse, so a caller that needs http or https has to ask
// `is_http_url` as well.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

std::string cleaned(std::string_view text) {
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  // Spaces inside stay: with CURLU_URLENCODE libcurl encodes them in a path or query instead of
  // refusing the URL.
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(u, which, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  // Copied before `curl_free`, since libcurl allocated the text and leaves its release to the
  // caller.
  std::string value(raw);
  curl_free(raw);
  return value;
}

// ASCII letters only, whatever the locale, so that `is_http_url` and `same_origin` can compare
// bytes.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return s;
}

std::optional<Url> from_handle(CURLU* u) {
  auto text = part(u, CURLUPART_URL);
  auto scheme = part(u, CURLUPART_SCHEME);
  if (!text || !scheme) return std::nullopt;
  Url url;
  url.text = std::move(*text);
  url.scheme = lower(std::move(*scheme));
  url.host = lower(part(u, CURLUPART_HOST).value_or(""));
  if (auto port = part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT)) url.port = std::atoi(port->c_str());
  return url;
}

CurlUrl handle_for(std::string_view text) {
  CurlUrl u(curl_url());
  if (!u) return nullptr;
  std::string clean = cleaned(text);
  if (clean.empty() ||
      curl_url_set(u.get(), CURLUPART_URL, clean.c_str(), kParseFlags) != CURLUE_OK)
    return nullptr;
  return u;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  CurlUrl u = handle_for(text);
  if (!u) return std::nullopt;
  return from_handle(u.get());
}

std::optional<Url> resolve_url(const Url& base, std::string_view reference) {
  CurlUrl u = handle_for(base.text);
  std::string ref = cleaned(reference);
  if (!u || ref.empty()) return std::nullopt;
  // Setting a URL on a handle that already holds one resolves it against that one.
  if (curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), kParseFlags) != CURLUE_OK)
    return std::nullopt;
  return from_handle(u.get());
}

std::optional<Url> append_query(const Url& url, std::string_view encoded_pairs) {
  CurlUrl u = handle_for(url.text);
  if (!u) return std::nullopt;
  // Built as text: libcurl would lower-case the percent-escapes of a query set on its own.
  std::optional<std::string> fragment = part(u.get(), CURLUPART_FRAGMENT);
  bool has_query = part(u.get(), CURLUPART_QUERY).has_value();
  // The fragment comes off first so that the pairs land before the '#': with b=2, "/p?a=1#f"
  // becomes "/p?a=1&b=2#f".
  if (curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) return std::nullopt;
  std::optional<std::string> text = part(u.get(), CURLUPART_URL);
  if (!text) return std::nullopt;
  *text += has_query ? '&' : '?';
  *text += encoded_pairs;
  if (fragment) *text += '#' + *fragment;
  return parse_url(*text);
}

bool is_http_url(const Url& url) {
  return (url.scheme == "http" || url.scheme == "https") && !url.host.empty();
}

// Ports compare after defaulting, so an https URL without a port matches one with :443 on the same
// host.
bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace quarn::http_client
