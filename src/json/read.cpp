/*
 * Runs a reading callback over a deserializer that lives for one call, and turns a false from it
 * into the error the deserializer stored. For text, finish must also find nothing after the value.
 */
#include "json/read.h"

#include "json/text_deserializer.h"
#include "json/value_deserializer.h"

namespace quarn::json {

Result<void, Error> read_whole_text(std::string_view text, ElementReader read_one) {
  TextDeserializer d(text);
  if (!read_one(d) || !d.finish()) return err(d.take_error());
  return {};
}

Result<void, Error> read_from_value(const Value& value, ElementReader read_one) {
  ValueDeserializer d(value);
  if (!read_one(d)) return err(d.take_error());
  return {};
}

Result<Value, Error> parse(std::string_view text) {
  Value v;
  auto status = read_whole_text(text, [&](Deserializer& d) { return d.read_value(v); });
  if (!status) return err(std::move(status).error());
  return v;
}

}  // namespace quarn::json
