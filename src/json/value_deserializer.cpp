/*
 * Reads records from a Value tree that is already built, with current_ as the cursor. Each typed
 * read checks the kind of the current value; the container reads move the cursor to a child
 * through with() and call back into this same object to read it. A failure stores its message and
 * returns false, which ends the enclosing loops one after another.
 */
#include "json/value_deserializer.h"

#include "json/found.h"
#include "json/number.h"
#include "json/struct_fields.h"
#include "json/value.h"

namespace quarn::json {
bool ValueDeserializer::fail(std::string message) {
  // A tree has no text positions, so both numbers are 0.
  error_ = Error{std::move(message), 0, 0};
  return false;
}

bool ValueDeserializer::fail_invalid_type(std::string_view expected) {
  return fail(invalid_type(found_value(*current_), expected));
}

// Points current_ at a child while `read` runs, then puts it back on failure too. The saved
// pointer lives on the call stack, so nested containers unwind in order without a depth counter.
template <class F>
bool ValueDeserializer::with(const Value& v, F&& read) {
  const Value* saved = current_;
  current_ = &v;
  bool ok = read();
  current_ = saved;
  return ok;
}

bool ValueDeserializer::read_string(std::string& out) {
  if (!current_->is_string()) return fail_invalid_type("a string");
  out = current_->as_string();
  return true;
}

bool ValueDeserializer::read_unsigned(std::uint64_t& out, std::uint64_t max,
                                      std::string_view type) {
  ParsedNumber n;
  if (!number_of(*current_, n)) return fail_invalid_type(type);
  std::string message;
  // fail runs only when the conversion returned false and filled in the message; its own false
  // then becomes the result.
  return number_to_unsigned(n, max, type, out, message) || fail(std::move(message));
}

bool ValueDeserializer::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                                    std::string_view type) {
  ParsedNumber n;
  if (!number_of(*current_, n)) return fail_invalid_type(type);
  std::string message;
  return number_to_signed(n, min, max, type, out, message) || fail(std::move(message));
}

bool ValueDeserializer::read_f64(double& out) {
  ParsedNumber n;
  if (!number_of(*current_, n)) return fail_invalid_type("f64");
  out = number_to_double(n);
  return true;
}

bool ValueDeserializer::read_bool(bool& out) {
  if (!current_->is_bool()) return fail_invalid_type("a boolean");
  out = current_->as_bool();
  return true;
}

bool ValueDeserializer::read_null(bool& is_null) {
  // A value of another kind is no error here: the caller learns it is not null and can read it
  // next, as the cursor has not moved.
  is_null = current_->is_null();
  return true;
}

bool ValueDeserializer::read_sequence(ElementReader element) {
  if (!current_->is_array()) return fail_invalid_type("a sequence");
  for (const Value& e : current_->as_array()) {
    if (!with(e, [&] { return element(*this); })) return false;
  }
  return true;
}

bool ValueDeserializer::read_map(EntryReader entry) {
  if (!current_->is_object()) return fail_invalid_type("a map");
  for (const auto& [key, v] : current_->as_object()) {
    // An init-capture: clang 14 cannot capture a structured binding.
    if (!with(v, [&, &key = key] { return entry(*this, key); })) return false;
  }
  return true;
}

bool ValueDeserializer::read_enum(std::span<const std::string_view> words, std::size_t& index) {
  // Sets `index` to the first equal word; on failure `index` is left as it was.
  auto match = [&](std::string_view word) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == word) {
        index = i;
        return true;
      }
    }
    return fail(unknown_variant(word, words));
  };
  if (current_->is_string()) return match(current_->as_string());
  if (!current_->is_object()) return fail_invalid_type("string or map");
  const Object& o = current_->as_object();
  // Besides a plain string, a word may come as the only key of an object whose value is null, as
  // in {"word": null}. This check also makes the begin() below valid, since an empty object is
  // refused here.
  if (o.size() != 1) return fail("invalid value: map, expected map with a single key");
  const auto& [word, v] = *o.begin();
  if (!match(word)) return false;
  if (!v.is_null()) return fail(invalid_type(found_value(v), "unit"));
  return true;
}

bool ValueDeserializer::read_value(Value& out) {
  out = *current_;
  return true;
}

// Nothing has to be consumed: with() restores the cursor and the caller's loop picks the next
// child.
bool ValueDeserializer::skip_value() { return true; }

bool ValueDeserializer::read_value_text(std::string& out) {
  out = to_json(*current_);
  return true;
}

bool ValueDeserializer::read_struct(const StructSpec& spec, FieldReader field) {
  const std::size_t count = spec.fields.size();
  if (current_->is_object()) {
    FieldSet seen(count);
    std::size_t hint = 0;
    for (const auto& [key, v] : current_->as_object()) {
      std::size_t index = find_field(spec, key, hint);
      // Members the spec does not know are passed over without an error.
      if (index == kNoField) continue;
      // The result can be ignored for repeated keys, since an Object holds each key once.
      seen.test_and_set(index);
      hint = index + 1;
      if (!with(v, [&] { return field(*this, index); })) return false;
    }
    std::size_t missing = first_missing(spec, seen);
    if (missing != kNoField) return fail(missing_field(spec.fields[missing].key));
    return true;
  }
  if (current_->is_array()) {
    const Value::Array& items = current_->as_array();
    // Items match fields by position. With three fields and two items, the third field passes only
    // if it is defaulted, and its reader is not called.
    for (std::size_t i = 0; i < count; ++i) {
      if (i < items.size()) {
        if (!with(items[i], [&] { return field(*this, i); })) return false;
      } else if (spec.fields[i].presence != Presence::kDefaulted) {
        return fail(short_array(spec, i));
      }
    }
    // Checked after the fields are read, so an error inside an early item is reported before the
    // surplus length.
    if (items.size() > count) {
      return fail("invalid length " + std::to_string(items.size()) +
                  ", expected fewer elements in array");
    }
    return true;
  }
  return fail_invalid_type(struct_expectation(spec));
}

}  // namespace quarn::json
