// What the service reads from a request's head, given any header lines: the framing check, the
// client's key from forwarding headers (with the addresses they name), the bearer token, the
// cookies, the origin checks of forms, and the raw head's folded lines and request line. The
// input is the head's text: a request line, then "name: value" lines.
#include <cstdio>
#include <string>

#include "auth/pages/cookies.h"
#include "auth/server/client_address.h"
#include "auth/server/cross_site.h"
#include "auth/server/http/framing.h"
#include "auth/server/http/head_text.h"
#include "auth/server/http/ip_address.h"
#include "auth/server/request_context.h"
#include "fuzz_input.h"
#include "fuzz_target.h"

namespace quarn::fuzz::http_headers {

// An address read back from its own text is itself.
void read_address(std::string_view text) {
  if (const auto address = http::IpAddress::parse(text)) {
    const std::string written = address->to_string();
    QUARN_FUZZ_EXPECT(http::IpAddress::parse(written) == address);
    const std::string forwarded = address->is_v4() ? written : "[" + written + "]";
    QUARN_FUZZ_EXPECT(http::IpAddress::parse_forwarded(forwarded) == address);
    QUARN_FUZZ_EXPECT(address->masked(address->bit_count()) == *address);
  }
  if (const auto address = http::IpAddress::parse_forwarded(text)) {
    QUARN_FUZZ_EXPECT(http::IpAddress::parse(address->to_string()) == address);
  }
  if (const auto network = http::IpNetwork::parse(text)) {
    if (const auto address = http::IpAddress::parse(text)) {
      QUARN_FUZZ_EXPECT(network->contains(*address));
    }
  }
}

QUARN_FUZZ_TARGET(http_headers) {
  const std::string_view head = FuzzInput(data, size).take_rest();
  static_cast<void>(http::has_folded_line(head));
  static_cast<void>(http::request_line_ended(head, 64));
  static_cast<void>(http::request_line_ended(head, 16 * 1024));

  http::Headers headers;
  std::size_t at = head.find('\n');
  while (at != std::string_view::npos && at < head.size()) {
    const std::size_t start = at + 1;
    at = head.find('\n', start);
    std::string_view line = head.substr(start, at == std::string_view::npos ? at : at - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view value = http::trim_blanks(line.substr(colon + 1));
    headers.add(std::string(line.substr(0, colon)), std::string(value));
    read_address(value);
  }

  for (unsigned version : {10u, 11u}) static_cast<void>(http::check_framing(version, headers));
  server::ClientKeying keying{server::loopback_and_private_networks(), false};
  for (bool cf : {false, true}) {
    keying.trust_cf_connecting_ip = cf;
    for (const auto& peer :
         {std::optional<http::IpAddress>(), http::IpAddress::parse("127.0.0.1"),
          http::IpAddress::parse("::1"), http::IpAddress::parse("203.0.113.9")}) {
      const auto client = server::client_address(headers, peer, keying);
      if (client) QUARN_FUZZ_EXPECT(!server::client_networks(*client).empty());
    }
  }
  static_cast<void>(server::bearer_token(headers));
  static_cast<void>(pages::cookie_value(headers, pages::kSessionCookie));
  static_cast<void>(pages::page_lang(headers));
  static_cast<void>(pages::session_token_from_cookie(headers));
  static_cast<void>(server::refuse_cross_site_form("https://quarn-trovik.app", headers));
  for (const http::Header& header : headers.items()) {
    if (const auto origin = server::url_origin(header.value)) {
      if (server::url_origin(*origin) != origin) {
        std::fprintf(stderr, "the origin of '%s' is '%s'\n", header.value.c_str(), origin->c_str());
      }
      QUARN_FUZZ_EXPECT(server::url_origin(*origin) == origin);
    }
  }
  return 0;
}

}  // namespace quarn::fuzz::http_headers
