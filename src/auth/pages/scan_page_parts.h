#pragma once
// What the scan page and the file page share: the colour of a severity word and the split of a
// path into its folder and file name.
#include <string_view>
#include <utility>

namespace quarn::pages {

// The style sheet's property for a severity word, compared exactly: "critical", "high" and
// "medium" have their own colours, every other word is faint.
inline std::string_view severity_colour(std::string_view severity) {
  if (severity == "critical") return "--crit";
  if (severity == "high") return "--high";
  if (severity == "medium") return "--med";
  return "--faint";
}

// Split after the last "/": the folder keeps its trailing "/"; without "/" it is empty.
inline std::pair<std::string_view, std::string_view> split_path(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace quarn::pages
