// The JSON core's readers on any text: the generic parse, the record reader's own reading of a
// value, the compact sorted form written while reading, the array's element texts and the
// indenter. Where the text is JSON, every way of reading and writing it must agree.
#include <string>

#include "fuzz_input.h"
#include "fuzz_target.h"
#include "json/array_elements.h"
#include "json/compact_sorted.h"
#include "json/indent.h"
#include "json/read.h"
#include "json/value.h"

namespace quarn::fuzz::json_text {

bool parses_as(std::string_view text, const json::Value& value) {
  auto parsed = json::parse(text);
  return parsed.ok() && *parsed == value;
}

QUARN_FUZZ_TARGET(json_text) {
  const std::string_view text = FuzzInput(data, size).take_rest();
  auto parsed = json::parse(text);
  auto compact = json::to_compact_sorted(text);
  json::Value read;
  auto read_status =
      json::read_whole_text(text, [&](json::Deserializer& d) { return d.read_value(read); });
  auto skipped = json::read_whole_text(text, [](json::Deserializer& d) { return d.skip_value(); });
  std::string kept;
  auto kept_status =
      json::read_whole_text(text, [&](json::Deserializer& d) { return d.read_value_text(kept); });
  const auto elements = json::array_element_texts(text);

  // Every reader takes the same texts, and fails on the others with the same first fault.
  QUARN_FUZZ_EXPECT(compact.ok() == parsed.ok());
  QUARN_FUZZ_EXPECT(read_status.ok() == parsed.ok());
  QUARN_FUZZ_EXPECT(skipped.ok() == parsed.ok());
  QUARN_FUZZ_EXPECT(kept_status.ok() == parsed.ok());
  if (!parsed) {
    QUARN_FUZZ_EXPECT(compact.error() == parsed.error());
    QUARN_FUZZ_EXPECT(!json::is_compact_sorted(text));
    return 0;
  }
  const json::Value& value = *parsed;
  QUARN_FUZZ_EXPECT(read == value);
  QUARN_FUZZ_EXPECT(parses_as(kept, value));

  // Written out, the value reads back as itself, and the compact form is one text.
  const std::string written = json::to_json(value);
  QUARN_FUZZ_EXPECT(*compact == written);
  QUARN_FUZZ_EXPECT(json::is_compact_sorted(text) == (text == written));
  QUARN_FUZZ_EXPECT(json::is_compact_sorted(written));
  QUARN_FUZZ_EXPECT(parses_as(written, value));
  const std::string pretty = json::to_pretty_json(value);
  QUARN_FUZZ_EXPECT(parses_as(pretty, value));

  // The indenter lays out the compact text as the pretty writer does, in pieces cut anywhere.
  std::string indented;
  json::Indenter indenter;
  const std::size_t cut = written.size() / 3;
  indenter.add(indented, std::string_view(written).substr(0, cut));
  indenter.add(indented, std::string_view(written).substr(cut));
  QUARN_FUZZ_EXPECT(indented == pretty);

  if (value.is_array() && elements) {
    const json::Value::Array& array = value.as_array();
    QUARN_FUZZ_EXPECT(elements->size() == array.size());
    for (std::size_t i = 0; i < array.size() && i < elements->size(); ++i) {
      QUARN_FUZZ_EXPECT(parses_as((*elements)[i], array[i]));
    }
  }
  return 0;
}

}  // namespace quarn::fuzz::json_text
