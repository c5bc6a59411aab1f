#pragma once
// A failure of the MySQL client layer: configuration, connection, statement, row decoding or
// pool time-out. Its text never holds the connection URL or a password.
#include <string>

namespace quarn::db {

struct Error {
  enum class Kind {
    Configuration,  // the connection URL or an option is not usable
    Connection,     // could not connect, or the connection was lost
    PoolTimedOut,   // no connection became free within the acquire time-out
    Server,         // the server refused a statement (code holds its error number)
    Decode,         // a result column could not be read as the asked type
  };
  Kind kind = Kind::Server;
  unsigned code = 0;  // server or client error number, 0 when none applies
  std::string message;

  // The display text, e.g. "server error 1062: Duplicate entry 'a@x' for key 'uq_email_norm'".
  std::string text() const;
  // The server refused a row because it would repeat a unique key.
  bool is_duplicate_key() const;
};

}  // namespace quarn::db
