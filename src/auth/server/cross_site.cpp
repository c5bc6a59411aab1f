/*
 * Decides whether a form post came from this site's own pages. The check looks first at
 * sec-fetch-site, then compares the origin header, or the referer in its absence, with the site's
 * origin. Both sides of that comparison must have gone through url_origin, which reduces a URL to
 * its lower-case scheme, host and non-default port, so that different spellings of one origin
 * compare equal as plain text.
 */
#include "auth/server/cross_site.h"

#include <algorithm>

namespace quarn::server {
namespace {

constexpr std::string_view kRefusal =
    "This form was sent from another website, so it was not accepted.";

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  return out;
}

}  // namespace

std::optional<std::string> url_origin(std::string_view url) {
  url = http::trim_blanks(url);
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // The port follows the last ':' after an IPv6 address's closing bracket.
  std::string_view host = authority, port;
  const std::size_t bracket = authority.rfind(']');
  const std::size_t port_colon = authority.rfind(':');
  // In "[::1]" the last colon lies inside the brackets and starts no port; in "[::1]:8080" it
  // follows them, so the port is "8080".
  if (port_colon != std::string_view::npos &&
      (bracket == std::string_view::npos || port_colon > bracket)) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
  }
  // No host holds blanks or controls, brackets only around a whole IPv6 address, and colons
  // only inside them: such a text is no URL.
  const bool bracketed = host.starts_with('[') && host.ends_with(']');
  // A single character cannot be both brackets, so a bracketed host has at least two characters
  // and the subtraction cannot wrap.
  const std::string_view inside = bracketed ? host.substr(1, host.size() - 2) : host;
  if (inside.empty() || std::any_of(inside.begin(), inside.end(), [&](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '\x7f' || c == '[' || c == ']' ||
               (c == ':' && !bracketed);
      })) {
    return std::nullopt;
  }
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  const bool default_port =
      port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
  std::string origin = scheme + "://" + lower(host);
  if (!default_port) origin += ":" + std::string(port);
  return origin;
}

std::optional<http::Response> refuse_cross_site_form(std::string_view site_origin,
                                                     const http::Headers& headers) {
  if (std::optional<std::string_view> fetch_site = headers.first("sec-fetch-site");
      fetch_site &&
      http::equals_ignoring_ascii_case(http::trim_blanks(*fetch_site), "cross-site")) {
    return http::plain_text(403, std::string(kRefusal));
  }
  std::optional<std::string_view> named = headers.first("origin");
  if (!named) named = headers.first("referer");
  // A value that is no URL, such as the origin "null", yields no origin, which never equals the
  // site's, so the form is refused.
  if (named && url_origin(*named) != site_origin)
    return http::plain_text(403, std::string(kRefusal));
  return std::nullopt;
}

}  // namespace quarn::server
