#pragma once
// Named units of a source text (functions, methods, classes, types), found line by line with
// one regular expression per language: each unit runs from its head line to the line before
// the next head. No parsing, no brace counting.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/language.h"
#include "common/regex.h"

namespace quarn::analyzer {

struct Entity {
  std::string name;
  uint32_t first = 0;  // head line, counted from 1
  uint32_t last = 0;   // included; never below `first`

  bool operator==(const Entity&) const = default;
};

// The name of the unit that covers the lines before the first head.
inline constexpr std::string_view kFileHeaderEntity = "(file header)";

// One compiled pattern per language except `other`, in Language order.
using EntityPatterns = std::array<Regex, 6>;

// The pattern of one language other than `other`: compiled once per process on its first use
// (concurrent callers wait for it), read-only afterwards.
const Regex& entity_pattern(Language language);

// The whole table, every pattern compiled.
const EntityPatterns& entity_patterns();

// In text order, covering every line exactly once; empty when no head is found or the path's
// language has no pattern.
std::vector<Entity> extract_entities(std::string_view path, std::string_view source);

// Units from their head lines met in text order: add_unit_head for each (`line_index` from 0),
// then finish_units with the number of lines, which closes the last unit at the end of the text
// and puts the file header before the first.
void add_unit_head(std::vector<Entity>& units, std::size_t line_index, std::string name);
void finish_units(std::vector<Entity>& units, std::size_t line_count);

// Whether `line` heads a unit of `language` (not `other`), whose pattern is `pattern`, and the
// unit's name when it does.
bool find_unit_head(const Regex& pattern, Language language, std::string_view line,
                    std::string& name);

// A unit head as find_unit_head finds it, with where its name ends on the line and whether the
// unit is a function or method (not a class, type, namespace or implementation block).
struct UnitHead {
  std::string name;
  std::size_t name_end = 0;
  bool function = false;
};
bool find_unit_head(const Regex& pattern, Language language, std::string_view line, UnitHead& head);

// The same over lines already cut by split_lines.
std::vector<Entity> extract_entities_from_lines(Language language,
                                                std::span<const std::string_view> lines);

}  // namespace quarn::analyzer
