#pragma once
// Absolute URLs as the client sends them. Parsing is libcurl's; before it, surrounding blanks and
// control characters and any tab or line break inside are dropped, as browsers do with typed
// addresses.
#include <optional>
#include <string>
#include <string_view>

namespace quarn::http_client {

struct Url {
  std::string text;    // normalised form: what is requested and what error texts show
  std::string scheme;  // lower case
  std::string host;    // lower case; empty when the URL names none
  int port = 0;        // the explicit port, else the scheme's default (0 when it has none)
};

// None when the text is not an absolute URL at all.
std::optional<Url> parse_url(std::string_view text);
// A reference (a Location header: absolute, or relative to `base`) as an absolute URL.
std::optional<Url> resolve_url(const Url& base, std::string_view reference);
// The URL with already encoded "k=v&..." pairs appended to its query.
std::optional<Url> append_query(const Url& url, std::string_view encoded_pairs);

bool is_http_url(const Url& url);  // http or https with a host
bool same_origin(const Url& a, const Url& b);

}  // namespace quarn::http_client
