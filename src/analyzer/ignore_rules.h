#pragma once
// The repository's own exclusions: glob rules read from .quarnignore at the work-tree root.
// They only narrow what the analysis looks at; Git's own ignore handling is untouched.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/regex.h"

namespace quarn::analyzer {

struct IgnoreRule {
  Regex pattern;  // must match the whole repository-relative path
  bool negated = false;
};

// In the order of their lines; lines that yield no rule leave no trace.
using IgnoreRules = std::vector<IgnoreRule>;

// Never fails: no work tree, no file, anything but a regular file, an unreadable file or text
// that is not valid UTF-8 all give no rules.
IgnoreRules load_ignore_rules(const std::optional<std::filesystem::path>& work_tree);

// Each rule is an expression of kilobytes tried on every distinct path of the history: half a
// million of them (a 15 MB file) held the analysis of 300 files for a minute and 1.7 GB. A file
// of exclusions needs far fewer, so the rules after the first 1,000 are left out.
inline constexpr std::size_t kMaxIgnoreRules = 1000;

IgnoreRules parse_ignore_rules(std::string_view text);

// The last rule that matches decides; a path no rule matches is kept.
bool is_ignored(const IgnoreRules& rules, std::string_view path);

}  // namespace quarn::analyzer
