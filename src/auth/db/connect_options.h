#pragma once
// Connection settings read from a URL of the form mysql://user:password@host:port/database.
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/db/error.h"
#include "common/result.h"

namespace quarn::db {

struct ConnectOptions {
  std::string host;
  uint16_t port = 3306;
  std::string user;
  std::string password;  // never printed
  std::string database;
};

// User, password and database are percent-decoded; the port defaults to 3306; an IPv6 host is
// written in brackets. The connection always uses TCP, also for "localhost". Errors never quote
// the URL, since it holds a password.
Result<ConnectOptions, Error> parse_database_url(std::string_view url);

}  // namespace quarn::db
