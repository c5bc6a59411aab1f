#pragma once
// The measurement of one source text: lines, nesting, decision points, the worst function and
// whether the file carries its own tests.
#include <cstdint>
#include <optional>
#include <string_view>

#include "report/analysis_records.h"

namespace quarn::analyzer {

// Nesting and decisions are those of the code: lines inside block comments and multi-line
// strings are no code lines, and words and operators inside comments and strings no decision
// points. The worst function is a function or method (never a class or type), measured over
// the lines of its own body (function_spans.h).
struct FileMeasure {
  std::optional<report::WorstFunction> worst_function;
  uint32_t lines = 0;
  uint32_t max_nesting = 0;
  uint32_t decisions = 0;
  bool carries_own_tests = false;

  bool operator==(const FileMeasure&) const = default;
};

// Measures a text that is valid UTF-8; the path chooses the entity patterns and whether the
// file can carry its own tests.
FileMeasure measure_source(std::string_view path, std::string_view text);

// Measures blob content: text that is not valid UTF-8 only gets its line count.
FileMeasure measure_content(std::string_view path, std::string_view content);

// Not blank, and not a comment, preprocessor or attribute line ("//", "/*", "*", "#").
bool is_code_line(std::string_view line);

// Decision keywords (whole, case-sensitive words) plus every "&&" and "||" of a line (or a
// piece of one) of valid UTF-8.
uint32_t count_decisions(std::string_view line);

}  // namespace quarn::analyzer
