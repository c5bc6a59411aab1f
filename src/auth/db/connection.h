#pragma once
// One MariaDB connection: TCP, utf8mb4, no automatic reconnect (it would silently drop the
// prepared statements), server-side prepared statements kept per connection.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "auth/db/connect_options.h"
#include "auth/db/error.h"
#include "auth/db/param.h"
#include "auth/db/row.h"
#include "common/result.h"

typedef struct st_mysql MYSQL;
typedef struct st_mysql_stmt MYSQL_STMT;
typedef struct st_mysql_res MYSQL_RES;

namespace quarn::db {

struct QueryResult {
  uint64_t affected_rows = 0;
  uint64_t insert_id = 0;  // the AUTO_INCREMENT value of an INSERT
  std::vector<Row> rows;
};

class Connection {
 public:
  // `timeout` bounds the TCP connect and the handshake (whole seconds, at least one).
  static Result<std::unique_ptr<Connection>, Error> open(const ConnectOptions& options,
                                                         std::chrono::milliseconds timeout);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one prepared statement (prepared once per connection and kept) with its parameters
  // bound in placeholder order, and reads every row of its result.
  Result<QueryResult, Error> execute(std::string_view sql, std::span<const Param> params);
  Result<QueryResult, Error> execute(std::string_view sql, std::initializer_list<Param> params) {
    return execute(sql, std::span<const Param>(params.begin(), params.size()));
  }
  // Sends one statement as plain text, without parameters or results (schema changes).
  Result<void, Error> run(std::string_view sql);
  // Asks the server whether the connection still works.
  bool ping();
  // False once the connection was lost; a lost connection is never handed out again.
  bool usable() const { return usable_; }
  // What its network buffer holds: it grows to the largest packet read or written (a row with a
  // stored report, an upload's statement) and keeps that size while the connection lives.
  std::size_t buffer_size() const;
  std::chrono::steady_clock::time_point opened() const { return opened_; }

 private:
  explicit Connection(MYSQL* mysql) : mysql_(mysql) {}
  Result<MYSQL_STMT*, Error> prepared(std::string_view sql);
  // Reads every row of an executed statement's result (described by `meta`, which is freed).
  Result<void, Error> read_rows(MYSQL_STMT* stmt, MYSQL_RES* meta, std::vector<Row>& rows);
  Error connection_error();
  Error statement_error(MYSQL_STMT* stmt);

  MYSQL* mysql_;
  const std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
  bool usable_ = true;
  std::unordered_map<std::string, MYSQL_STMT*> statements_;
};

}  // namespace quarn::db
