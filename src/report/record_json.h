/*
 * Writes and reads records by recursion over their types, with the branch for a type chosen at
 * compile time. A record goes through its Schema member by member, and each member's type leads
 * back into write_json, to_value or read_json until a plain value is reached. Reading runs through
 * read_record, which hands the deserializer the field specs and gets back the index of the member
 * to fill. Specs and members come from the same tuple, so that index means the same in both.
 */
#pragma once
// Each record describes its fields once (key, member, presence when read) in a Schema; the
// compact and indented text, the value form and both readers all follow that description, so
// a key or an order cannot drift between them.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/deserializer.h"
#include "json/type_kinds.h"
#include "json/value.h"
#include "json/writer.h"

namespace quarn::report {

template <class Record, class T>
struct Member {
  std::string_view key;
  T Record::*member;
  json::Presence presence = json::Presence::kRequired;
};

// Specialised per record: `name` (as read errors name it) and `members` (a tuple of Member in
// declaration order).
template <class Record>
struct Schema;

// Specialised per enumeration: its words indexed by variant.
template <class Enum>
struct EnumWords;

// The general Schema is declared but not defined, so the test is false for a type without a
// specialisation. Specialise Schema before the type is first written or read, or it is treated as
// a plain value.
template <class T>
concept SchemaRecord = requires {
  Schema<T>::members;
};
template <class T>
concept WordEnum = requires {
  EnumWords<T>::words;
};

namespace detail {

// The comma fold calls f from left to right, which is what gives the output the order of the
// tuple.
template <class Record, class F>
void for_each_member(F&& f) {
  std::apply([&](const auto&... m) { (f(m), ...); }, Schema<Record>::members);
}

// Entry i of the array describes element i of the tuple; read_member relies on this.
template <class Record, size_t... I>
constexpr auto field_specs(std::index_sequence<I...>) {
  return std::array<json::FieldSpec, sizeof...(I)>{json::FieldSpec{
      std::get<I>(Schema<Record>::members).key, std::get<I>(Schema<Record>::members).presence}...};
}

template <class Record>
inline constexpr auto kFieldSpecs = field_specs<Record>(
    std::make_index_sequence<std::tuple_size_v<decltype(Schema<Record>::members)>>{});

}  // namespace detail

// ---- text ----

template <class T>
void write_json(json::Writer& w, const T& v);

template <SchemaRecord Record>
void write_record(json::Writer& w, const Record& r) {
  w.begin_object();
  detail::for_each_member<Record>([&](const auto& m) {
    w.key(m.key);
    write_json(w, r.*m.member);
  });
  w.end_object();
}

template <class T>
void write_json(json::Writer& w, const T& v) {
  if constexpr (SchemaRecord<T>) {
    write_record(w, v);
  } else if constexpr (WordEnum<T>) {
    // The enumerator's value is the index, so the words must follow the order of the enumerators
    // and cover them all.
    w.string(EnumWords<T>::words[static_cast<size_t>(v)]);
  } else if constexpr (json::is_optional<T>::value) {
    if (v) {
      write_json(w, *v);
    } else {
      // An absent optional is written as null and its key stays, so a record has the same keys
      // whatever it holds.
      w.null();
    }
  } else if constexpr (json::is_vector<T>::value) {
    w.begin_array();
    // The cast yields the element type itself even where a vector hands out a proxy, as
    // vector<bool> may; otherwise the proxy's type would choose the branch.
    for (const auto& e : v) write_json(w, static_cast<const typename T::value_type&>(e));
    w.end_array();
  } else {
    w.write(v);
  }
}

template <SchemaRecord Record>
std::string record_to_json(const Record& r, bool indented = false) {
  json::Writer w(indented);
  write_record(w, r);
  return w.take();
}

// ---- value form ----

template <class T>
json::Value to_value(const T& v) {
  if constexpr (SchemaRecord<T>) {
    json::Object object;
    detail::for_each_member<T>(
        [&](const auto& m) { object.set(std::string(m.key), to_value(v.*m.member)); });
    return json::Value(std::move(object));
  } else if constexpr (WordEnum<T>) {
    return json::Value(EnumWords<T>::words[static_cast<size_t>(v)]);
  } else if constexpr (json::is_optional<T>::value) {
    return v ? to_value(*v) : json::Value();
  } else if constexpr (json::is_vector<T>::value) {
    json::Value::Array array;
    array.reserve(v.size());
    for (const auto& e : v)
      array.push_back(to_value(static_cast<const typename T::value_type&>(e)));
    return json::Value(std::move(array));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return json::Value(v);
  } else {
    return json::Value(v);  // bool, integers, double (not finite: null)
  }
}

// ---- reading (text or value) ----

template <class T>
bool read_json(json::Deserializer& d, T& v);

// The member at `index` of the record's schema.
template <SchemaRecord Record>
bool read_member(json::Deserializer& d, Record& r, size_t index) {
  // The index is known only at run time while the members have different types, so the fold counts
  // up to the match. With index 1 of three members, the first comparison fails, the second reads
  // its member, and the third is not evaluated. An index past the end reads nothing and returns
  // false.
  return std::apply(
      [&](const auto&... m) {
        size_t i = 0;
        bool ok = false;
        // The comma makes a match count as true even when its read failed, which stops the fold;
        // ok alone carries the result of the read.
        static_cast<void>(((i++ == index ? (ok = read_json(d, r.*m.member), true) : false) || ...));
        return ok;
      },
      Schema<Record>::members);
}

template <SchemaRecord Record>
inline constexpr json::StructSpec kStructSpec{Schema<Record>::name, detail::kFieldSpecs<Record>};

template <SchemaRecord Record>
bool read_record(json::Deserializer& d, Record& r) {
  return d.read_struct(kStructSpec<Record>, [&](json::Deserializer& fd, size_t index) {
    return read_member(fd, r, index);
  });
}

template <class T>
bool read_json(json::Deserializer& d, T& v) {
  if constexpr (SchemaRecord<T>) {
    return read_record(d, v);
  } else if constexpr (WordEnum<T>) {
    size_t index = 0;
    // The word is read into a separate index first, so v keeps its old value when the read fails.
    if (!d.read_enum(EnumWords<T>::words, index)) return false;
    v = static_cast<T>(index);
    return true;
  } else if constexpr (json::is_optional<T>::value) {
    return d.read_optional(v, [](json::Deserializer& e, auto& x) { return read_json(e, x); });
  } else if constexpr (json::is_vector<T>::value) {
    return d.read_list(v, [](json::Deserializer& e, auto& x) { return read_json(e, x); });
  } else if constexpr (std::is_same_v<T, std::string>) {
    return d.read_string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return d.read_bool(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return d.read_f64(v);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return d.read_u32(v);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return d.read_u64(v);
  } else {
    // A field of another type stops the build here; give it a branch above before a schema uses
    // it.
    static_assert(std::is_same_v<T, int64_t>, "no reader for this field kind");
    return d.read_i64(v);
  }
}

}  // namespace quarn::report
