#pragma once
// The compact form with sorted keys: the text to_json gives for a parsed value. No white space,
// the keys of every object in ascending byte order (a repeated key keeps its last value), strings
// and numbers spelt as the writer spells them. Texts kept in this form (a stored report) are
// usually already in it when they arrive, and are then kept byte for byte without building a
// Value.
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/error.h"

namespace quarn::json {

// True when `text` is one JSON value spelt exactly as to_json(parse(text)) spells it: writing
// it out again would give the same bytes. Every other text, malformed ones included, gives false.
bool is_compact_sorted(std::string_view text);

// to_json(parse(text)) with parse's errors, written while the text is read: no Value is built.
Result<std::string, Error> to_compact_sorted(std::string_view text);

}  // namespace quarn::json
