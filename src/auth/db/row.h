#pragma once
// One result row, read by column name with type, sign, width and NULL checks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "auth/db/error.h"
#include "common/result.h"

namespace quarn::db {

struct Column {
  std::string name;
  enum class Type { SignedInt, UnsignedInt, Text, Bytes, Other } type = Type::Other;
  int server_type = 0;  // the protocol's field type, for error texts
  bool tiny = false;    // TINYINT, the column type of flags
};

class Row {
 public:
  using Cell = std::variant<std::monostate, int64_t, uint64_t, std::string>;
  Row(std::shared_ptr<const std::vector<Column>> columns, std::vector<Cell> cells)
      : columns_(std::move(columns)), cells_(std::move(cells)) {}

  Result<uint64_t, Error> u64(std::string_view column) const;
  Result<uint32_t, Error> u32(std::string_view column) const;
  Result<int64_t, Error> i64(std::string_view column) const;
  Result<std::optional<int64_t>, Error> optional_i64(std::string_view column) const;
  Result<bool, Error> flag(std::string_view column) const;  // TINYINT, true when non-zero
  Result<std::string, Error> text(std::string_view column) const;
  Result<std::optional<std::string>, Error> optional_text(std::string_view column) const;
  // text() without a copy: the cell is left empty.
  Result<std::string, Error> take_text(std::string_view column);
  // A binary string (character set "binary"), without a copy: the cell is left empty.
  Result<std::string, Error> take_bytes(std::string_view column);

  std::size_t size() const { return cells_.size(); }

 private:
  struct Found {
    const Column* column;
    const Cell* cell;
  };
  Result<Found, Error> find(std::string_view column) const;
  Result<std::string, Error> take(std::string_view column, Column::Type type,
                                  std::string_view wanted);
  Result<uint64_t, Error> unsigned_value(std::string_view column, std::string_view wanted,
                                         uint64_t max) const;

  std::shared_ptr<const std::vector<Column>> columns_;
  std::vector<Cell> cells_;
};

// Reads the fields of one record in order and stops at the first failure: later reads return
// empty values without looking at the row, and error() tells the first failure.
class RowReader {
 public:
  explicit RowReader(const Row& row) : row_(row) {}
  uint64_t u64(std::string_view c) { return read(&Row::u64, c); }
  uint32_t u32(std::string_view c) { return read(&Row::u32, c); }
  int64_t i64(std::string_view c) { return read(&Row::i64, c); }
  std::optional<int64_t> optional_i64(std::string_view c) { return read(&Row::optional_i64, c); }
  bool flag(std::string_view c) { return read(&Row::flag, c); }
  std::string text(std::string_view c) { return read(&Row::text, c); }
  std::optional<std::string> optional_text(std::string_view c) {
    return read(&Row::optional_text, c);
  }

  bool failed() const { return error_.has_value(); }
  const Error& error() const { return *error_; }

 private:
  template <class T>
  T read(Result<T, Error> (Row::*get)(std::string_view) const, std::string_view column) {
    if (error_) return T{};
    Result<T, Error> r = (row_.*get)(column);
    if (!r) {
      error_ = std::move(r).error();
      return T{};
    }
    return std::move(r).value();
  }
  const Row& row_;
  std::optional<Error> error_;
};

}  // namespace quarn::db
