/*
 * Finds the language family of a path by lower-casing the text after its last dot and looking it
 * up in a fixed table.
 */
#include "analyzer/language.h"

#include <array>
#include <string>
#include <utility>

#include "common/unicode.h"

namespace quarn::analyzer {

Language language_for_path(std::string_view path) {
  // The size must equal the number of entries: a larger one would add pairs of an empty word and
  // the first enumerator, python, and a path ending in a dot would match them.
  static constexpr std::array<std::pair<std::string_view, Language>, 28> kExtensions{{
      {"py", Language::python},      {"pyi", Language::python},
      {"js", Language::javascript},  {"jsx", Language::javascript},
      {"mjs", Language::javascript}, {"cjs", Language::javascript},
      {"ts", Language::javascript},  {"tsx", Language::javascript},
      {"mts", Language::javascript}, {"cts", Language::javascript},
      {"vue", Language::javascript}, {"svelte", Language::javascript},
      {"rs", Language::rust},        {"go", Language::go},
      {"java", Language::jvm},       {"kt", Language::jvm},
      {"kts", Language::jvm},        {"scala", Language::jvm},
      {"cs", Language::jvm},         {"c", Language::c_family},
      {"h", Language::c_family},     {"m", Language::c_family},
      {"cc", Language::c_family},    {"hh", Language::c_family},
      {"mm", Language::c_family},    {"cpp", Language::c_family},
      {"cxx", Language::c_family},   {"hpp", Language::c_family},
  }};
  const std::size_t dot = path.rfind('.');
  // A path without a dot is compared whole: a root file named `go` counts as Go, while `cmd/go`
  // matches nothing and gives other.
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  const std::string lower = to_lower(ext);
  for (const auto& [word, language] : kExtensions) {
    if (word == lower) return language;
  }
  return Language::other;
}

}  // namespace quarn::analyzer
