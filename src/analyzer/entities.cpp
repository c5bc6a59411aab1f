#include "analyzer/entities.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>

#include "analyzer/text_lines.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

// Every alternative begins with '^' and holds exactly one capture group: the unit's name.
// "function" must end a word; the engine has no \b, so the next character (or the line's end)
// is taken instead, which changes no name.
// A C-family class, struct or namespace head is one only where the name ends the line or is
// followed by what opens or ends a definition ('{', ';', a base list, template arguments,
// final): `struct saveparam *saveparams;`, `struct object_id *oid,` and the like declare a
// field, a parameter or a variable of that type, and heading a unit there cut the function
// around them in two and named a type as its worst function.
constexpr std::array<std::string_view, 6> kPatternTexts{
    // python
    R"re(^\s*(?:async\s+)?(?:def|class)\s+([A-Za-z_]\w*))re",
    // javascript
    R"re(^\s*(?:export\s+)?(?:default\s+)?(?:async\s+)?(?:function\*?|class)\s+([A-Za-z_$][\w$]*))re"
    R"re(|^\s*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*[:=]\s*(?:async\s*)?(?:function|\(|<))re"
    R"re(|^\s*[A-Za-z_$][\w$.]*\.([A-Za-z_$][\w$]*)\s*=\s*(?:async\s+)?(?:function(?:[^\w]|$)|\([^)]*\)\s*=>|[A-Za-z_$][\w$]*\s*=>))re"
    R"re(|^\s{2,}(?:public\s+|private\s+|protected\s+|static\s+|async\s+|get\s+|set\s+)*([A-Za-z_$][\w$]*)\s*\([^;]*\)\s*\{)re",
    // rust
    R"re(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:default\s+)?(?:const\s+|async\s+|unsafe\s+|extern\s+\S+\s+)*fn\s+([A-Za-z_]\w*))re"
    R"re(|^\s*(?:pub(?:\([^)]*\))?\s+)?(?:struct|enum|trait|union)\s+([A-Za-z_]\w*))re"
    R"re(|^\s*impl(?:<[^>]*>)?\s+(?:[\w:<>, ]+\s+for\s+)?([A-Za-z_]\w*))re",
    // go
    R"re(^func\s+(?:\([^)]*\)\s*)?([A-Za-z_]\w*)|^type\s+([A-Za-z_]\w*))re",
    // jvm
    R"re(^\s*(?:(?:public|private|protected|internal|static|final|abstract|override|open|suspend|virtual|sealed|async)\s+)+(?:[\w<>\[\],.?]+\s+)?([A-Za-z_]\w*)\s*\()re"
    R"re(|^\s*(?:(?:public|private|protected|internal|abstract|sealed|open|data|final)\s+)*(?:class|interface|enum|record|object|struct)\s+([A-Za-z_]\w*))re"
    R"re(|^\s*fun\s+([A-Za-z_]\w*))re",
    // c_family
    R"re(^(?:[A-Za-z_][\w:*&<>,\s]*\s+)?\**([A-Za-z_]\w*)\s*\([^;]*\)\s*(?:const\s*)?\{?\s*$)re"
    R"re(|^\s*(?:class|struct|namespace)\s+([A-Za-z_]\w*)\s*(?:<[^;]*>\s*)?(?:final\s*)?(?:$|[{;]|:(?:[^:]|$)))re",
};

// Control words and operators that some patterns take for a unit's name.
bool is_keyword_name(std::string_view name) {
  static constexpr std::array<std::string_view, 21> kWords{
      "if",     "do",     "for",    "try",    "new",    "else",   "case",
      "with",   "elif",   "while",  "catch",  "throw",  "match",  "await",
      "switch", "return", "sizeof", "except", "typeof", "delete", "finally"};
  return std::find(kWords.begin(), kWords.end(), name) != kWords.end();
}

// Comment, preprocessor and attribute lines are never heads; '#' starts a comment only in
// Python, where a comment cannot match anyway.
bool is_skipped_line(std::string_view line, Language language) {
  const std::string_view start = trim_leading_white_space(line);
  return start.starts_with("//") || start.starts_with('*') ||
         (language != Language::python && start.starts_with('#'));
}

// Which alternative of a language's pattern heads a function or method, given the number of
// its capture group and the text before the name. Python's and JavaScript's first alternatives
// take classes too, and there the text before the name holds "class" only for a class.
bool is_function_head(Language language, std::size_t group, std::string_view before_name) {
  const bool is_class = before_name.find("class") != std::string_view::npos;
  switch (language) {
    case Language::python:
      return !is_class;
    case Language::javascript:
      return group != 1 || !is_class;
    case Language::jvm:
      return group == 1 || group == 3;
    case Language::rust:
    case Language::go:
    case Language::c_family:
      return group == 1;
    case Language::other:
      break;
  }
  return false;
}

uint32_t line_number(std::size_t n) {
  return static_cast<uint32_t>(std::min<std::size_t>(n, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

namespace {

// Compiling a pattern costs milliseconds (the Unicode classes), and a repository rarely needs
// all six: each is compiled on its first use, under its own one-time initialisation.
struct PatternTable {
  EntityPatterns patterns;
  std::array<std::once_flag, 6> compiled;
};

PatternTable& pattern_table() {
  static PatternTable table;
  return table;
}

}  // namespace

const Regex& entity_pattern(Language language) {
  const auto i = static_cast<std::size_t>(language);
  PatternTable& table = pattern_table();
  std::call_once(table.compiled[i], [&table, i] {
    Result<Regex> compiled = Regex::compile(kPatternTexts[i]);
    if (!compiled) {
      // The patterns are fixed: failing here is a build fault, not a user error.
      std::fprintf(stderr, "entity pattern %zu does not compile: %s\n", i,
                   compiled.error().c_str());
      std::abort();
    }
    table.patterns[i] = std::move(compiled).value();
  });
  return table.patterns[i];
}

const EntityPatterns& entity_patterns() {
  for (std::size_t i = 0; i < kPatternTexts.size(); ++i) {
    (void)entity_pattern(static_cast<Language>(i));
  }
  return pattern_table().patterns;
}

std::vector<Entity> extract_entities(std::string_view path, std::string_view source) {
  const Language language = language_for_path(path);
  if (language == Language::other) return {};
  const std::vector<std::string_view> lines = split_lines(source);
  return extract_entities_from_lines(language, lines);
}

bool find_unit_head(const Regex& pattern, Language language, std::string_view line,
                    UnitHead& head) {
  // A line that is not UTF-8 can hold no head; checking it here once spares the engine's
  // slower check on every search.
  if (!is_valid_utf8(line) || is_skipped_line(line, language)) return false;
  const std::optional<RegexMatch> m = pattern.find_in_valid_utf8(line);
  if (!m) return false;
  std::size_t group = 0;
  const std::size_t groups = pattern.capture_count();
  for (std::size_t g = 1; g <= groups && g < m->groups.size(); ++g) {
    if (m->groups[g].matched) {
      group = g;
      break;
    }
  }
  const std::string_view found = group ? m->text(line, group) : std::string_view{};
  if (found.empty() || is_keyword_name(found)) return false;
  head.name.assign(found);
  head.name_end = m->groups[group].end;
  head.function = is_function_head(language, group, line.substr(0, m->groups[group].begin));
  return true;
}

bool find_unit_head(const Regex& pattern, Language language, std::string_view line,
                    std::string& name) {
  UnitHead head;
  if (!find_unit_head(pattern, language, line, head)) return false;
  name = std::move(head.name);
  return true;
}

std::vector<Entity> extract_entities_from_lines(Language language,
                                                std::span<const std::string_view> lines) {
  if (language == Language::other) return {};
  const Regex& pattern = entity_pattern(language);
  std::vector<Entity> entities;
  std::string name;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (find_unit_head(pattern, language, lines[i], name)) {
      add_unit_head(entities, i, std::move(name));
    }
  }
  finish_units(entities, lines.size());
  return entities;
}

void add_unit_head(std::vector<Entity>& units, std::size_t line_index, std::string name) {
  const uint32_t n = line_number(line_index + 1);
  if (!units.empty()) units.back().last = n - 1;
  units.push_back(Entity{std::move(name), n, n});
}

void finish_units(std::vector<Entity>& units, std::size_t line_count) {
  if (units.empty()) return;
  units.back().last = std::max(units.back().first, line_number(line_count));
  if (units.front().first > 1) {
    units.insert(units.begin(), Entity{std::string(kFileHeaderEntity), 1, units.front().first - 1});
  }
}

}  // namespace quarn::analyzer
