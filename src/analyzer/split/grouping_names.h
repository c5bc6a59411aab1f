#pragma once
// Names for the groups of a file's units: the words of a unit name, the word a group shares,
// the file a group could move to, and the short list of names the report texts show.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/structure_records.h"

namespace quarn::analyzer {

// The lower-case words of a unit name (UTF-8), split at '-', '.', '_' and at case changes
// (parseXMLRequest: parse, xml, request), without stop words and words under 3 bytes.
std::vector<std::string> name_words(std::string_view name);

// The word found in most of the names (at least 2 of them; longer wins a tie), or none.
std::optional<std::string> shared_word(std::span<const std::string> names);

// Where a group with `stem` could live beside `path`: "{dir}{stem}.{ext}" for JavaScript and
// Go, "{dir}{stem}_service.{ext}" otherwise.
std::string suggested_file_path(std::string_view path, std::string_view stem);

// "`a`, `b`, `c`", with " and N more" when there are more than three units.
std::string name_list_text(std::span<const report::StructureUnit> units);

}  // namespace quarn::analyzer
