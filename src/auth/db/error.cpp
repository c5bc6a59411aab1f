#include "auth/db/error.h"

#include <mysqld_error.h>

namespace quarn::db {

std::string Error::text() const {
  switch (kind) {
    case Kind::Configuration:
      return "database configuration: " + message;
    case Kind::Connection:
      return code ? "database connection: " + message + " (" + std::to_string(code) + ")"
                  : "database connection: " + message;
    case Kind::PoolTimedOut:
      return "database pool: " + message;
    case Kind::Server:
      return "database error " + std::to_string(code) + ": " + message;
    case Kind::Decode:
      return "database row: " + message;
  }
  return message;
}

bool Error::is_duplicate_key() const {
  if (kind != Kind::Server) return false;
  switch (code) {
    case ER_DUP_KEY:                  // 1022
    case ER_DUP_ENTRY:                // 1062
    case ER_DUP_UNIQUE:               // 1169
    case ER_DUP_ENTRY_WITH_KEY_NAME:  // 1586
    case ER_DUP_UNKNOWN_IN_INDEX:     // 1859
      return true;
    default:
      return false;
  }
}

}  // namespace quarn::db
