#include "auth/db/connect_options.h"

#include <charconv>

namespace quarn::db {
namespace {

Error config_error(std::string message) {
  return Error{Error::Kind::Configuration, 0, std::move(message)};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The part's name goes into the error, never its text: it may be the password.
Result<std::string, Error> percent_decode(std::string_view s, const char* part) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    int hi = i + 2 < s.size() ? hex_value(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? hex_value(s[i + 2]) : -1;
    if (hi < 0 || lo < 0)
      return err(config_error(std::string("bad percent escape in the URL's ") + part));
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

}  // namespace

Result<ConnectOptions, Error> parse_database_url(std::string_view url) {
  constexpr std::string_view scheme = "mysql://";
  if (!url.starts_with(scheme)) return err(config_error("the URL must begin with mysql://"));
  std::string_view rest = url.substr(scheme.size());
  if (std::size_t fragment = rest.find('#'); fragment != std::string_view::npos)
    return err(config_error("the URL must not have a fragment"));
  if (std::size_t query = rest.find('?'); query != std::string_view::npos) {
    if (query + 1 < rest.size()) return err(config_error("the URL's options are not supported"));
    rest = rest.substr(0, query);
  }
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash + 1);

  ConnectOptions out;
  std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return err(config_error("the URL names no user"));
  std::string_view userinfo = authority.substr(0, at);
  std::string_view hostport = authority.substr(at + 1);
  std::size_t colon = userinfo.find(':');
  auto user = percent_decode(userinfo.substr(0, colon), "user");
  if (!user) return err(std::move(user).error());
  if (user->empty()) return err(config_error("the URL names no user"));
  out.user = std::move(*user);
  if (colon != std::string_view::npos) {
    auto password = percent_decode(userinfo.substr(colon + 1), "password");
    if (!password) return err(std::move(password).error());
    out.password = std::move(*password);
  }

  std::string_view port_text;
  if (hostport.starts_with('[')) {
    std::size_t close = hostport.find(']');
    if (close == std::string_view::npos) return err(config_error("unclosed [ in the URL's host"));
    out.host = std::string(hostport.substr(1, close - 1));
    std::string_view after = hostport.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return err(config_error("unexpected text after the URL's host"));
      port_text = after.substr(1);
    }
  } else {
    std::size_t c = hostport.find(':');
    out.host = std::string(hostport.substr(0, c));
    if (c != std::string_view::npos) port_text = hostport.substr(c + 1);
  }
  if (out.host.empty()) return err(config_error("the URL names no host"));
  if (!port_text.empty() || hostport.ends_with(':')) {
    unsigned port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0 ||
        port > 65535)
      return err(config_error("the URL's port is not a number from 1 to 65535"));
    out.port = static_cast<uint16_t>(port);
  }

  auto database = percent_decode(path, "database");
  if (!database) return err(std::move(database).error());
  if (database->empty()) return err(config_error("the URL names no database"));
  if (database->find('/') != std::string::npos)
    return err(config_error("the URL's database name holds a /"));
  out.database = std::move(*database);
  return out;
}

}  // namespace quarn::db
