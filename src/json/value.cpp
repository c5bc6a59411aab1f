/*
 * Keeps an object's members in one vector sorted by key, so lookup, insertion and removal all
 * start with the same binary search. Members arrive singly through set or in bulk through
 * from_members, and both leave the order the searches depend on. The text functions at the end run
 * a value through a Writer.
 */
#include "json/value.h"

#include <algorithm>
#include <cmath>

#include "json/writer.h"

namespace quarn::json {
namespace {

struct KeyLess {
  bool operator()(const Object::Member& m, std::string_view k) const { return m.first < k; }
  bool operator()(std::string_view k, const Object::Member& m) const { return k < m.first; }
};

}  // namespace

void Object::set(std::string key, Value value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(key), KeyLess{});
  if (it != members_.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    // Inserting at the lower bound keeps the vector sorted, but it shifts later members and may
    // reallocate, so pointers from find must not be kept across it.
    members_.emplace(it, std::move(key), std::move(value));
  }
}

const Value* Object::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
  return it != members_.end() && it->first == key ? &it->second : nullptr;
}

Value* Object::find(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
  return it != members_.end() && it->first == key ? &it->second : nullptr;
}

bool Object::erase(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
  if (it == members_.end() || it->first != key) return false;
  members_.erase(it);
  return true;
}

Object Object::from_members(std::vector<Member> members) {
  auto less = [](const Member& a, const Member& b) { return a.first < b.first; };
  if (!std::is_sorted(members.begin(), members.end(), less)) {
    // Must be stable: equal keys stay in the order they were added, which the pass below relies
    // on.
    std::stable_sort(members.begin(), members.end(), less);
  }
  // Of a run of equal keys the last one stands; it was added last.
  auto out = members.begin();
  // With a=1, a=2, b=3 the first a is skipped, a=2 moves to slot 0 and b=3 to slot 1, then slot 2
  // is erased.
  for (auto it = members.begin(); it != members.end(); ++it) {
    auto next = it + 1;
    if (next != members.end() && next->first == it->first) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  members.erase(out, members.end());
  Object o;
  o.members_ = std::move(members);
  return o;
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

Value::Value(double d) {
  // Otherwise v_ keeps its default alternative, null.
  if (std::isfinite(d)) v_.emplace<double>(d);
}

double Value::to_double() const {
  switch (kind()) {
    case Kind::kUnsigned:
      return static_cast<double>(as_unsigned());
    case Kind::kNegative:
      return static_cast<double>(as_negative());
    // A value that is no number also lands here, and std::get throws.
    default:
      return as_float();
  }
}

const Value* Value::find(std::string_view key) const {
  return is_object() ? as_object().find(key) : nullptr;
}

void append_json(std::string& out, const Value& v) {
  Writer w;
  w.value(v);
  out.append(w.text());
}

std::string to_json(const Value& v) {
  Writer w;
  w.value(v);
  return w.take();
}

std::string to_pretty_json(const Value& v) {
  Writer w(true);
  w.value(v);
  return w.take();
}

}  // namespace quarn::json
