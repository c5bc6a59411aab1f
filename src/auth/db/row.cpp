/*
 * Turns the cells of a result row into typed values, refusing a column of another type or sign. A
 * read finds the column by name, checks its declared type, then looks at the cell for NULL and,
 * for unsigned values, at the range; a failure becomes a Decode error that names the column. The
 * required reads i64() and text() build on their optional forms, while the take functions move the
 * string out of the row.
 */
#include "auth/db/row.h"

#include <limits>

namespace quarn::db {
namespace {

Error decode_error(std::string_view column, std::string_view what) {
  std::string m = "column `";
  m.append(column).append("`: ").append(what);
  return Error{Error::Kind::Decode, 0, std::move(m)};
}

const char* type_word(const Column& c) {
  switch (c.type) {
    case Column::Type::SignedInt:
      return "a signed integer";
    case Column::Type::UnsignedInt:
      return "an unsigned integer";
    case Column::Type::Text:
      return "a text";
    case Column::Type::Bytes:
      return "bytes";
    case Column::Type::Other:
      break;
  }
  return "another type";
}

// Reading a signed column as u64 ends in the text: holds a signed integer, not u64.
Error mismatch(const Column& c, std::string_view wanted) {
  std::string what = "holds ";
  what.append(type_word(c)).append(", not ").append(wanted);
  return decode_error(c.name, what);
}

}  // namespace

// The match is exact and case-sensitive, and of two columns with one name the first is found. The
// pointers returned lead into this row, which needs one cell for each column.
Result<Row::Found, Error> Row::find(std::string_view column) const {
  for (std::size_t i = 0; i < columns_->size(); ++i)
    if ((*columns_)[i].name == column) return Found{&(*columns_)[i], &cells_[i]};
  return err(decode_error(column, "no such column in the result"));
}

Result<uint64_t, Error> Row::unsigned_value(std::string_view column, std::string_view wanted,
                                            uint64_t max) const {
  auto f = find(column);
  if (!f) return err(std::move(f).error());
  // The sign that counts is the column's, not the value's: a signed column holding 5 is refused
  // too.
  if (f->column->type != Column::Type::UnsignedInt) return err(mismatch(*f->column, wanted));
  const uint64_t* v = std::get_if<uint64_t>(f->cell);
  if (!v) return err(decode_error(column, "unexpected NULL"));
  // For u32, 4294967296 is one too many and is refused here, which makes the cast in u32()
  // lossless.
  if (*v > max) {
    std::string what = "value " + std::to_string(*v) + " does not fit ";
    return err(decode_error(column, what.append(wanted)));
  }
  return *v;
}

Result<uint64_t, Error> Row::u64(std::string_view column) const {
  return unsigned_value(column, "u64", std::numeric_limits<uint64_t>::max());
}

Result<uint32_t, Error> Row::u32(std::string_view column) const {
  auto v = unsigned_value(column, "u32", std::numeric_limits<uint32_t>::max());
  if (!v) return err(std::move(v).error());
  return static_cast<uint32_t>(*v);
}

Result<std::optional<int64_t>, Error> Row::optional_i64(std::string_view column) const {
  auto f = find(column);
  if (!f) return err(std::move(f).error());
  if (f->column->type != Column::Type::SignedInt) return err(mismatch(*f->column, "i64"));
  if (auto* v = std::get_if<int64_t>(f->cell)) return std::optional<int64_t>(*v);
  return std::optional<int64_t>();
}

Result<int64_t, Error> Row::i64(std::string_view column) const {
  auto v = optional_i64(column);
  if (!v) return err(std::move(v).error());
  // The check above is for a failed read, this one for a NULL, which optional_i64() lets through.
  if (!*v) return err(decode_error(column, "unexpected NULL"));
  return **v;
}

Result<bool, Error> Row::flag(std::string_view column) const {
  auto f = find(column);
  if (!f) return err(std::move(f).error());
  if (!f->column->tiny) return err(mismatch(*f->column, "a TINYINT flag"));
  // The tiny mark says nothing of the sign, so the cell may hold either integer type.
  if (auto* v = std::get_if<int64_t>(f->cell)) return *v != 0;
  if (auto* v = std::get_if<uint64_t>(f->cell)) return *v != 0;
  return err(decode_error(column, "unexpected NULL"));
}

Result<std::optional<std::string>, Error> Row::optional_text(std::string_view column) const {
  auto f = find(column);
  if (!f) return err(std::move(f).error());
  if (f->column->type != Column::Type::Text) return err(mismatch(*f->column, "a text"));
  if (auto* v = std::get_if<std::string>(f->cell)) return std::optional<std::string>(*v);
  return std::optional<std::string>();
}

Result<std::string, Error> Row::text(std::string_view column) const {
  auto v = optional_text(column);
  if (!v) return err(std::move(v).error());
  if (!*v) return err(decode_error(column, "unexpected NULL"));
  return std::move(**v);
}

Result<std::string, Error> Row::take(std::string_view column, Column::Type type,
                                     std::string_view wanted) {
  auto f = find(column);
  if (!f) return err(std::move(f).error());
  if (f->column->type != type) return err(mismatch(*f->column, wanted));
  // find() gives a pointer to a const cell; its distance from the first cell is the index that
  // reaches the same cell for moving. The cell still counts as a string afterwards, so a second
  // take does not report NULL.
  auto* v = std::get_if<std::string>(&cells_[static_cast<std::size_t>(f->cell - cells_.data())]);
  if (v == nullptr) return err(decode_error(column, "unexpected NULL"));
  return std::move(*v);
}

Result<std::string, Error> Row::take_text(std::string_view column) {
  return take(column, Column::Type::Text, "a text");
}

Result<std::string, Error> Row::take_bytes(std::string_view column) {
  return take(column, Column::Type::Bytes, "bytes");
}

}  // namespace quarn::db
