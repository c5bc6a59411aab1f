#pragma once
// One value bound to a placeholder of a prepared statement.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quarn::db {

// A text bound as bytes (a blob) rather than as text of the connection's character set. Put in a
// text column, it is checked against the column's character set and stored unchanged, as a text
// would be, in less time for a text of megabytes (an 8 MiB report: about 25 instead of 37 ms).
struct Bytes {
  std::string_view data;
};

class Param {
 public:
  using Value = std::variant<std::monostate, uint64_t, int64_t, std::string_view, Bytes>;

  Param(std::nullptr_t) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) Param(T v) : value_(static_cast<uint64_t>(v)) {}
  template <std::signed_integral T>
  Param(T v) : value_(static_cast<int64_t>(v)) {}
  // Texts are borrowed: the bound text must outlive the statement's execution.
  Param(std::string_view v) : value_(v) {}
  Param(const std::string& v) : value_(std::string_view(v)) {}
  Param(const char* v) : value_(std::string_view(v)) {}
  Param(Bytes v) : value_(v) {}
  template <class T>
  Param(const std::optional<T>& v) {
    if (v) *this = Param(*v);
  }

  const Value& value() const { return value_; }

 private:
  Value value_;
};

}  // namespace quarn::db
