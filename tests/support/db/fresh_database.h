#pragma once
// A database of its own on the private MariaDB of the `db` fixture, so `db` tests can run in
// parallel: created empty (utf8mb4) on construction and dropped on destruction.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct st_mysql MYSQL;

namespace quarn::test {

class FreshDatabase {
 public:
  using Cell = std::optional<std::string>;
  using Rows = std::vector<std::vector<Cell>>;

  // Throws when the fixture's server cannot be reached, which fails the test.
  FreshDatabase();
  ~FreshDatabase();
  FreshDatabase(const FreshDatabase&) = delete;
  FreshDatabase& operator=(const FreshDatabase&) = delete;

  // mysql://user[:password]@host:port/<this database>
  const std::string& url() const { return url_; }
  const std::string& name() const { return name_; }

  // Plain statements on an administrative connection of the test's own, in this database;
  // values come back as text. Both throw on a failed statement.
  void exec(std::string_view sql);
  Rows query(std::string_view sql);
  // The single value of a one-row, one-column result ("" for NULL or no row).
  std::string value(std::string_view sql);

 private:
  std::string name_;
  std::string url_;
  MYSQL* admin_ = nullptr;
};

}  // namespace quarn::test
