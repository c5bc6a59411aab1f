#pragma once
// Entry points of reading: one whole JSON text, or one parsed Value.
#include <string_view>
#include <utility>

#include "common/result.h"
#include "json/deserializer.h"
#include "json/error.h"
#include "json/value.h"

namespace quarn::json {

// Reads exactly one value from `text` with `read_one`; only whitespace may stand around it.
Result<void, Error> read_whole_text(std::string_view text, ElementReader read_one);
// Reads `value` with `read_one`; errors carry no position.
Result<void, Error> read_from_value(const Value& value, ElementReader read_one);

// Strict RFC 8259 parse into a generic Value: a later duplicate key replaces an earlier one,
// nesting deeper than 128 levels is refused, errors as the record reader gives them.
Result<Value, Error> parse(std::string_view text);

// `read_one(Deserializer&, T&)` on a default-constructed T.
template <class T, class F>
Result<T, Error> from_text(std::string_view text, F&& read_one) {
  T out{};
  auto status = read_whole_text(text, [&](Deserializer& d) { return read_one(d, out); });
  if (!status) return err(std::move(status).error());
  return out;
}

template <class T, class F>
Result<T, Error> from_value(const Value& value, F&& read_one) {
  T out{};
  auto status = read_from_value(value, [&](Deserializer& d) { return read_one(d, out); });
  if (!status) return err(std::move(status).error());
  return out;
}

}  // namespace quarn::json
