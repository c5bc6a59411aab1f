#include "db/fresh_database.h"

#include <mysql.h>

#include <stdexcept>

#include "common/random.h"
#include "common/regex.h"
#include "servers/test_servers.h"

namespace quarn::test {
namespace {

[[noreturn]] void fail(MYSQL* m, std::string_view what) {
  throw std::runtime_error(std::string(what) + ": " + mysql_error(m));
}

void drop_and_close(MYSQL* m, const std::string& name) {
  const std::string drop = "DROP DATABASE IF EXISTS `" + name + "`";
  mysql_real_query(m, drop.data(), drop.size());
  mysql_close(m);
}

}  // namespace

FreshDatabase::FreshDatabase() {
  const std::string base = test_database_url();
  if (base.empty())
    throw std::runtime_error("no test database: run the `db` tests through ctest or scripts/test");
  static const Regex form =
      Regex::compile(R"(^(mysql://([^:@/]+)(?::([^@/]*))?@([^:/]+):([0-9]+))/(.+)$)").value();
  const std::optional<RegexMatch> m = form.find(base);
  if (!m) throw std::runtime_error("unexpected test database URL");
  auto part = [&](std::size_t i) { return std::string(m->text(base, i)); };
  name_ = "qt_" + random_hex(8);
  url_ = part(1) + "/" + name_;

  admin_ = mysql_init(nullptr);
  unsigned tcp = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(admin_, MYSQL_OPT_PROTOCOL, &tcp);
  mysql_optionsv(admin_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const std::string password = part(3);
  if (!mysql_real_connect(admin_, part(4).c_str(), part(2).c_str(),
                          m->groups[3].matched ? password.c_str() : nullptr, nullptr,
                          static_cast<unsigned>(std::stoul(part(5))), nullptr, 0)) {
    std::string e = mysql_error(admin_);
    mysql_close(admin_);
    throw std::runtime_error("cannot reach the test server: " + e);
  }
  // A throwing constructor runs no destructor: the connection is closed here, or a full disk
  // on the server leaves every failed test also reporting a leak that hides the real error.
  try {
    exec("CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4");
    exec("USE `" + name_ + "`");
  } catch (...) {
    drop_and_close(admin_, name_);
    throw;
  }
}

FreshDatabase::~FreshDatabase() { drop_and_close(admin_, name_); }

void FreshDatabase::exec(std::string_view sql) {
  if (mysql_real_query(admin_, sql.data(), sql.size()) != 0) fail(admin_, sql);
  if (MYSQL_RES* r = mysql_store_result(admin_)) mysql_free_result(r);
}

FreshDatabase::Rows FreshDatabase::query(std::string_view sql) {
  if (mysql_real_query(admin_, sql.data(), sql.size()) != 0) fail(admin_, sql);
  MYSQL_RES* res = mysql_store_result(admin_);
  if (!res) fail(admin_, sql);
  Rows rows;
  unsigned n = mysql_num_fields(res);
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    unsigned long* lengths = mysql_fetch_lengths(res);
    std::vector<Cell> cells(n);
    for (unsigned i = 0; i < n; ++i)
      if (row[i]) cells[i] = std::string(row[i], lengths[i]);
    rows.push_back(std::move(cells));
  }
  mysql_free_result(res);
  return rows;
}

std::string FreshDatabase::value(std::string_view sql) {
  Rows rows = query(sql);
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return {};
  return *rows[0][0];
}

}  // namespace quarn::test
