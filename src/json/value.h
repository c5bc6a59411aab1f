#pragma once
// The generic JSON value: null, boolean, three number classes (non-negative integer, negative
// integer, finite float), text, array, and object. An object keeps its members in ascending byte
// order of their keys whatever the order they were added in; setting a present key replaces it.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarn::json {

class Value;

// Members sorted by key bytes, each key once.
class Object {
 public:
  using Member = std::pair<std::string, Value>;
  using const_iterator = std::vector<Member>::const_iterator;
  using iterator = std::vector<Member>::iterator;

  Object() = default;

  // Inserts or replaces.
  void set(std::string key, Value value);
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  bool erase(std::string_view key);

  // Defined after Value: a member of a vector may be used only once its element type is
  // complete.
  std::size_t size() const;
  bool empty() const;
  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();

  // Builds from members in any order; of equal keys the later one is kept.
  static Object from_members(std::vector<Member> members);

  friend bool operator==(const Object& a, const Object& b);

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  enum class Kind : std::uint8_t {
    kNull,
    kBool,
    kUnsigned,
    kNegative,
    kFloat,
    kString,
    kArray,
    kObject
  };
  using Array = std::vector<Value>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  // Any integer: non-negative ones are held unsigned, negative ones signed.
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T n) : v_(integer(n)) {}
  // A float; NaN and infinities become null, as they have no JSON form.
  Value(double d);
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_bool() const { return kind() == Kind::kBool; }
  bool is_number() const { return kind() >= Kind::kUnsigned && kind() <= Kind::kFloat; }
  bool is_string() const { return kind() == Kind::kString; }
  bool is_array() const { return kind() == Kind::kArray; }
  bool is_object() const { return kind() == Kind::kObject; }

  // Accessors for the kind the value holds (asserted).
  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_negative() const { return std::get<std::int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  // Any number converted to the nearest double.
  double to_double() const;
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // The member under `key` of an object; nullptr for a missing key or a value that is no object.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double,
                               std::string, Array, Object>;

  // Made in place: emplacing into a held monostate makes GCC see a string that may be destroyed
  // uninitialised.
  template <std::integral T>
  static Storage integer(T n) {
    if constexpr (std::is_signed_v<T>) {
      if (n < 0) return Storage(std::in_place_type<std::int64_t>, n);
    }
    return Storage(std::in_place_type<std::uint64_t>, static_cast<std::uint64_t>(n));
  }

  Storage v_;
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }
inline Object::iterator Object::begin() { return members_.begin(); }
inline Object::iterator Object::end() { return members_.end(); }

// Compact text: no whitespace, object members in byte order at every level.
std::string to_json(const Value& v);
void append_json(std::string& out, const Value& v);
// Indented text: two spaces per level, ": " after keys, "[]" and "{}" when empty, no final
// line break.
std::string to_pretty_json(const Value& v);

}  // namespace quarn::json
