#pragma once
// The strict record reader. A record describes itself once (its name and field table, and a
// callback that reads one field by index); the same description then reads it from JSON text
// (TextDeserializer) and from a parsed Value (ValueDeserializer), each with its own error rules.
// Every read returns false on failure and leaves the first error in error(); the caller stops.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.h"
#include "json/function_ref.h"

namespace quarn::json {

class Value;
class Deserializer;

// What a record field does when it is not given.
enum class Presence : std::uint8_t {
  kRequired,    // "missing field" in an object; "invalid length" when an array ends before it
  kDefaulted,   // may be absent from an object, and an array may end before it
  kObjectOnly,  // may be absent from an object, but in an array its place must be filled
};

struct FieldSpec {
  std::string_view key;
  Presence presence = Presence::kRequired;
};

// A record as the reader sees it: "struct {name}" in error texts, fields in declaration order
// (the order of the array layout and of the missing-field check).
struct StructSpec {
  std::string_view name;
  std::span<const FieldSpec> fields;
};

using FieldReader = FunctionRef<bool(Deserializer&, std::size_t index)>;
using ElementReader = FunctionRef<bool(Deserializer&)>;
using EntryReader = FunctionRef<bool(Deserializer&, std::string_view key)>;

class Deserializer {
 public:
  virtual ~Deserializer() = default;

  // A string, escapes decoded.                               "expected a string"
  [[nodiscard]] virtual bool read_string(std::string& out) = 0;
  // An integer from 0 to `max`; `type` names it in errors ("u32", "usize").
  [[nodiscard]] virtual bool read_unsigned(std::uint64_t& out, std::uint64_t max,
                                           std::string_view type) = 0;
  // An integer from `min` to `max`.
  [[nodiscard]] virtual bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                                         std::string_view type) = 0;
  // Any number, integers converted to the nearest double; null refused.   "expected f64"
  [[nodiscard]] virtual bool read_f64(double& out) = 0;
  // true or false.                                           "expected a boolean"
  [[nodiscard]] virtual bool read_bool(bool& out) = 0;
  // Consumes a null and sets `is_null`; otherwise leaves the value to be read.
  [[nodiscard]] virtual bool read_null(bool& is_null) = 0;
  // An array, each element read by `element`.                "expected a sequence"
  [[nodiscard]] virtual bool read_sequence(ElementReader element) = 0;
  // An object with free keys, each value read by `entry`.    "expected a map"
  [[nodiscard]] virtual bool read_map(EntryReader entry) = 0;
  // One of `words` as a string, or an object whose single key is the word and whose value is
  // null; `index` receives the word's position.
  [[nodiscard]] virtual bool read_enum(std::span<const std::string_view> words,
                                       std::size_t& index) = 0;
  // Any JSON value into a generic Value.
  [[nodiscard]] virtual bool read_value(Value& out) = 0;
  // Any JSON value, checked and thrown away.
  [[nodiscard]] virtual bool skip_value() = 0;
  // Any JSON value, checked and kept as JSON text: from text, its bytes as they stand (without
  // the white space around it); from a Value, its compact form.
  [[nodiscard]] virtual bool read_value_text(std::string& out) = 0;
  // A record in the object or the array layout; `field` reads the field at `index` (and is the
  // place where a field takes its value; defaults are the record's own initial values).
  [[nodiscard]] virtual bool read_struct(const StructSpec& spec, FieldReader field) = 0;
  // Fails with a check of the caller's own, placed like the reader's errors (in text: at the
  // last byte read). Always returns false.
  virtual bool fail(std::string message) = 0;

  // Typed shorthands.
  [[nodiscard]] bool read_u16(std::uint16_t& out) { return read_narrow(out, "u16"); }
  [[nodiscard]] bool read_u32(std::uint32_t& out) { return read_narrow(out, "u32"); }
  [[nodiscard]] bool read_u64(std::uint64_t& out) {
    return read_unsigned(out, std::numeric_limits<std::uint64_t>::max(), "u64");
  }
  [[nodiscard]] bool read_usize(std::uint64_t& out) {
    return read_unsigned(out, std::numeric_limits<std::uint64_t>::max(), "usize");
  }
  [[nodiscard]] bool read_i64(std::int64_t& out) {
    return read_signed(out, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max(), "i64");
  }

  // null: none; anything else read by `read_one(Deserializer&, T&)`.
  template <class T, class F>
  [[nodiscard]] bool read_optional(std::optional<T>& out, F&& read_one) {
    bool is_null = false;
    if (!read_null(is_null)) return false;
    if (is_null) {
      out.reset();
      return true;
    }
    T v{};
    if (!read_one(*this, v)) return false;
    out = std::move(v);
    return true;
  }
  // An array, each element read by `read_one(Deserializer&, T&)`.
  template <class T, class F>
  [[nodiscard]] bool read_list(std::vector<T>& out, F&& read_one) {
    out.clear();
    return read_sequence([&](Deserializer& d) {
      out.emplace_back();
      return read_one(d, out.back());
    });
  }

  const Error& error() const { return error_; }
  Error take_error() { return std::move(error_); }

 protected:
  template <class T>
  bool read_narrow(T& out, std::string_view type) {
    std::uint64_t v = 0;
    if (!read_unsigned(v, std::numeric_limits<T>::max(), type)) return false;
    out = static_cast<T>(v);
    return true;
  }

  Error error_;
};

// Reader callbacks for the scalar kinds, to pass to read_optional and read_list.
inline bool read_string(Deserializer& d, std::string& v) { return d.read_string(v); }
inline bool read_u16(Deserializer& d, std::uint16_t& v) { return d.read_u16(v); }
inline bool read_u32(Deserializer& d, std::uint32_t& v) { return d.read_u32(v); }
inline bool read_u64(Deserializer& d, std::uint64_t& v) { return d.read_u64(v); }
inline bool read_usize(Deserializer& d, std::uint64_t& v) { return d.read_usize(v); }
inline bool read_i64(Deserializer& d, std::int64_t& v) { return d.read_i64(v); }
inline bool read_f64(Deserializer& d, double& v) { return d.read_f64(v); }
inline bool read_bool(Deserializer& d, bool& v) { return d.read_bool(v); }

}  // namespace quarn::json
