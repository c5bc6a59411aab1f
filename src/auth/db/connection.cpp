#include "auth/db/connection.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <bit>
#include <mutex>

namespace quarn::db {
namespace {

void init_client_library() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Client-side errors (2000-2999) and a few server ones mean the connection itself is in doubt.
bool loses_connection(unsigned code) {
  return (code >= 2000 && code < 3000) || code == ER_CONNECTION_KILLED ||
         code == ER_SERVER_SHUTDOWN;
}

Column describe(const MYSQL_FIELD& f) {
  Column c;
  c.name.assign(f.name, f.name_length);
  c.server_type = f.type;
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      c.type = (f.flags & UNSIGNED_FLAG) ? Column::Type::UnsignedInt : Column::Type::SignedInt;
      c.tiny = f.type == MYSQL_TYPE_TINY;
      break;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_JSON:
      // Character set 63 is "binary": bytes, not text.
      c.type = f.charsetnr == 63 ? Column::Type::Bytes : Column::Type::Text;
      break;
    default:
      c.type = Column::Type::Other;
      break;
  }
  return c;
}

bool is_integer(const Column& c) {
  return c.type == Column::Type::SignedInt || c.type == Column::Type::UnsignedInt;
}

// The bindings of a statement's parameters, in placeholder order. They point into the
// parameters and into the two arrays here, so all must live until the statement has run.
struct ParamBinds {
  std::vector<MYSQL_BIND> binds;
  std::vector<uint64_t> numbers;
  std::vector<unsigned long> lengths;
};

ParamBinds bind_params(std::span<const Param> params) {
  ParamBinds p{std::vector<MYSQL_BIND>(params.size()), std::vector<uint64_t>(params.size()),
               std::vector<unsigned long>(params.size())};
  for (std::size_t i = 0; i < params.size(); ++i) {
    MYSQL_BIND& b = p.binds[i];
    const Param::Value& v = params[i].value();
    if (auto* u = std::get_if<uint64_t>(&v)) {
      p.numbers[i] = *u;
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &p.numbers[i];
      b.is_unsigned = 1;
    } else if (auto* s = std::get_if<int64_t>(&v)) {
      p.numbers[i] = std::bit_cast<uint64_t>(*s);
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &p.numbers[i];
    } else if (auto* t = std::get_if<std::string_view>(&v)) {
      p.lengths[i] = t->size();
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = const_cast<char*>(t->data());
      b.buffer_length = t->size();
      b.length = &p.lengths[i];
    } else if (auto* bytes = std::get_if<Bytes>(&v)) {
      p.lengths[i] = bytes->data.size();
      b.buffer_type = MYSQL_TYPE_LONG_BLOB;
      b.buffer = const_cast<char*>(bytes->data.data());
      b.buffer_length = bytes->data.size();
      b.length = &p.lengths[i];
    } else {
      b.buffer_type = MYSQL_TYPE_NULL;
    }
  }
  return p;
}

// Where a fetched row lands: integers in `ints`; a text column is bound without a buffer, which
// only reports its length, and is then copied once into the string the row keeps (a stored
// report is large).
struct ResultBinds {
  std::vector<MYSQL_BIND> binds;
  std::vector<uint64_t> ints;
  std::vector<unsigned long> lengths;
  std::vector<my_bool> nulls;
};

ResultBinds bind_results(const std::vector<Column>& columns) {
  const std::size_t n = columns.size();
  ResultBinds r{std::vector<MYSQL_BIND>(n), std::vector<uint64_t>(n), std::vector<unsigned long>(n),
                std::vector<my_bool>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    MYSQL_BIND& b = r.binds[i];
    b.is_null = &r.nulls[i];
    b.length = &r.lengths[i];
    if (is_integer(columns[i])) {
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &r.ints[i];
      b.is_unsigned = columns[i].type == Column::Type::UnsignedInt;
    } else {
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = nullptr;
      b.buffer_length = 0;
    }
  }
  return r;
}

// The cells of the row just fetched; false when a text column could not be read.
bool read_cells(MYSQL_STMT* stmt, const std::vector<Column>& columns, const ResultBinds& fetched,
                std::vector<Row::Cell>& cells) {
  cells.assign(columns.size(), Row::Cell{});
  for (unsigned i = 0; i < columns.size(); ++i) {
    if (fetched.nulls[i]) continue;
    const Column& c = columns[i];
    if (c.type == Column::Type::UnsignedInt) {
      cells[i] = fetched.ints[i];
    } else if (c.type == Column::Type::SignedInt) {
      cells[i] = std::bit_cast<int64_t>(fetched.ints[i]);
    } else {
      std::string whole(fetched.lengths[i], '\0');
      if (!whole.empty()) {
        unsigned long length = 0;
        MYSQL_BIND column{};
        column.buffer_type = MYSQL_TYPE_STRING;
        column.buffer = whole.data();
        column.buffer_length = whole.size();
        column.length = &length;
        if (mysql_stmt_fetch_column(stmt, &column, i, 0) != 0) return false;
      }
      cells[i] = std::move(whole);
    }
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<Connection>, Error> Connection::open(const ConnectOptions& options,
                                                            std::chrono::milliseconds timeout) {
  init_client_library();
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) return err(Error{Error::Kind::Connection, 0, "out of memory"});
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  unsigned seconds = static_cast<unsigned>(std::max<int64_t>(1, (timeout.count() + 999) / 1000));
  unsigned io_seconds = 30;
  my_bool no = 0;
  unsigned local_infile = 0;
  mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
  mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &io_seconds);
  mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &io_seconds);
  mysql_optionsv(mysql, MYSQL_OPT_RECONNECT, &no);
  mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &local_infile);
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(mysql, options.host.c_str(), options.user.c_str(),
                          options.password.c_str(), options.database.c_str(), options.port, nullptr,
                          0)) {
    Error e{Error::Kind::Connection, mysql_errno(mysql), mysql_error(mysql)};
    // A refused login or an unknown database is the server's answer, not a lost connection.
    if (e.code < 2000) e.kind = Error::Kind::Server;
    mysql_close(mysql);
    return err(std::move(e));
  }
  return std::unique_ptr<Connection>(new Connection(mysql));
}

Connection::~Connection() {
  for (auto& [sql, stmt] : statements_) mysql_stmt_close(stmt);
  mysql_close(mysql_);
}

Error Connection::connection_error() {
  unsigned code = mysql_errno(mysql_);
  if (loses_connection(code)) usable_ = false;
  return Error{loses_connection(code) ? Error::Kind::Connection : Error::Kind::Server, code,
               mysql_error(mysql_)};
}

Error Connection::statement_error(MYSQL_STMT* stmt) {
  unsigned code = mysql_stmt_errno(stmt);
  if (loses_connection(code)) usable_ = false;
  return Error{loses_connection(code) ? Error::Kind::Connection : Error::Kind::Server, code,
               mysql_stmt_error(stmt)};
}

Result<MYSQL_STMT*, Error> Connection::prepared(std::string_view sql) {
  if (auto it = statements_.find(std::string(sql)); it != statements_.end()) return it->second;
  MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
  if (!stmt) return err(connection_error());
  if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
    Error e = statement_error(stmt);
    mysql_stmt_close(stmt);
    return err(std::move(e));
  }
  statements_.emplace(std::string(sql), stmt);
  return stmt;
}

Result<QueryResult, Error> Connection::execute(std::string_view sql,
                                               std::span<const Param> params) {
  if (!usable_) return err(Error{Error::Kind::Connection, 0, "the connection was lost"});
  auto prepared_stmt = prepared(sql);
  if (!prepared_stmt) return err(std::move(prepared_stmt).error());
  MYSQL_STMT* stmt = *prepared_stmt;

  if (mysql_stmt_param_count(stmt) != params.size())
    return err(Error{Error::Kind::Server, 0,
                     "the statement has " + std::to_string(mysql_stmt_param_count(stmt)) +
                         " placeholders but " + std::to_string(params.size()) +
                         " values were given"});
  ParamBinds bound = bind_params(params);
  if (!bound.binds.empty() && mysql_stmt_bind_param(stmt, bound.binds.data()) != 0)
    return err(statement_error(stmt));
  if (mysql_stmt_execute(stmt) != 0) return err(statement_error(stmt));

  QueryResult result;
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  if (!meta) {
    result.affected_rows = mysql_stmt_affected_rows(stmt);
    result.insert_id = mysql_stmt_insert_id(stmt);
    return result;
  }
  if (auto read = read_rows(stmt, meta, result.rows); !read) return err(std::move(read).error());
  return result;
}

Result<void, Error> Connection::read_rows(MYSQL_STMT* stmt, MYSQL_RES* meta,
                                          std::vector<Row>& rows) {
  struct Cleanup {
    MYSQL_STMT* stmt;
    MYSQL_RES* meta;
    ~Cleanup() {
      mysql_stmt_free_result(stmt);
      mysql_free_result(meta);
    }
  } cleanup{stmt, meta};
  // Rows are read as they arrive, not stored by the client first: storing copies every row
  // once more, which for a stored report of megabytes costs more than the query itself. Every
  // row is read below before the connection is used again.
  const unsigned n = mysql_num_fields(meta);
  MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  auto columns = std::make_shared<std::vector<Column>>();
  columns->reserve(n);
  for (unsigned i = 0; i < n; ++i) columns->push_back(describe(fields[i]));

  ResultBinds fetched = bind_results(*columns);
  if (mysql_stmt_bind_result(stmt, fetched.binds.data()) != 0) return err(statement_error(stmt));
  for (;;) {
    int rc = mysql_stmt_fetch(stmt);
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) return err(statement_error(stmt));
    // MYSQL_DATA_TRUNCATED is expected: the text columns have no buffer yet.
    std::vector<Row::Cell> cells;
    if (!read_cells(stmt, *columns, fetched, cells)) return err(statement_error(stmt));
    rows.emplace_back(columns, std::move(cells));
  }
  return {};
}

Result<void, Error> Connection::run(std::string_view sql) {
  if (!usable_) return err(Error{Error::Kind::Connection, 0, "the connection was lost"});
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) return err(connection_error());
  if (MYSQL_RES* r = mysql_store_result(mysql_)) mysql_free_result(r);
  if (mysql_errno(mysql_) != 0) return err(connection_error());
  return {};
}

std::size_t Connection::buffer_size() const { return mysql_->net.max_packet; }

bool Connection::ping() {
  if (usable_ && mysql_ping(mysql_) != 0) usable_ = false;
  return usable_;
}

}  // namespace quarn::db
