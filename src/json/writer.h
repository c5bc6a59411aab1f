#pragma once
// JSON text writing: compact or indented (two spaces), exact string escaping and number layout.
// Writing never fails.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/type_kinds.h"

namespace quarn::json {

class Value;

// Appends `s` as a quoted JSON string. Only '"', '\\' and bytes below 0x20 are escaped
// (\b \t \n \f \r, others as \u00xx); '/', 0x7F and UTF-8 sequences are copied unchanged.
// Bytes that are not UTF-8 become U+FFFD, so every text written is UTF-8.
void append_string(std::string& out, std::string_view s);
void append_u64(std::string& out, std::uint64_t v);
void append_i64(std::string& out, std::int64_t v);
// Shortest round-trip digits: plain notation for decimal exponents -5..15 (always with a point,
// 3.0, 0.00001), otherwise d.ddde+X / d.ddde-X. Not finite: null.
void append_double(std::string& out, double v);
// The same layout as text; "null" for a value that is not finite.
std::string format_double(double v);

// Builds one JSON text token by token. Separators, line breaks and indentation are placed by the
// writer: call key() before each member value of an object, nothing before array elements.
class Writer {
 public:
  explicit Writer(bool indented = false);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void string(std::string_view s);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v);  // not finite: null
  void boolean(bool v);
  void null();
  void value(const Value& v);  // a generic value, object members in their byte order

  // Member writers: key and value in one call, one per value kind.
  void field_string(std::string_view k, std::string_view v) {
    key(k);
    string(v);
  }
  void field_u64(std::string_view k, std::uint64_t v) {
    key(k);
    u64(v);
  }
  void field_i64(std::string_view k, std::int64_t v) {
    key(k);
    i64(v);
  }
  void field_f64(std::string_view k, double v) {
    key(k);
    f64(v);
  }
  void field_bool(std::string_view k, bool v) {
    key(k);
    boolean(v);
  }
  void field_null(std::string_view k) {
    key(k);
    null();
  }
  void field_value(std::string_view k, const Value& v) {
    key(k);
    value(v);
  }

  // One overload set for records that prefer `w.field("k", x)`: picks the kind from the type.
  // Integers of any width, bool, floating point, text, std::optional of those (none: null) and
  // std::vector of those (a list).
  template <class T>
  void field(std::string_view k, const T& v) {
    key(k);
    write(v);
  }
  void field(std::string_view k, const char* v) {
    key(k);
    string(v);
  }

  template <class T>
  void write(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      boolean(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      i64(v);
    } else if constexpr (std::is_integral_v<T>) {
      u64(v);
    } else if constexpr (std::is_floating_point_v<T>) {
      f64(static_cast<double>(v));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      string(v);
    } else if constexpr (std::is_same_v<T, Value>) {
      value(v);
    } else if constexpr (is_optional<T>::value) {
      if (v) {
        write(*v);
      } else {
        null();
      }
    } else {
      static_assert(is_vector<T>::value, "no JSON form for this type");
      begin_array();
      for (const auto& e : v) write(static_cast<const typename T::value_type&>(e));
      end_array();
    }
  }

  // Splices text that is already one complete JSON value.
  void raw(std::string_view json_value);

  const std::string& text() const { return out_; }
  std::string take();
  // Starts a new text, keeping the memory of the last one.
  void clear();

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent(std::size_t depth);

  std::string out_;
  // One entry per open object or array: whether it has a member or element yet.
  std::vector<unsigned char> has_item_;
  bool indented_;
  bool after_key_ = false;
};

}  // namespace quarn::json
