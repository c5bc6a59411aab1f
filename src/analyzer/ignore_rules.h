#pragma once
// The repository's own exclusions: glob rules read from .quarnignore at the work-tree root.
// They only narrow what the analysis looks at; Git's own ignore handling is untouched.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/glob_set.h"

namespace quarn::analyzer {

// One rule: its pattern, which must match the whole repository-relative path, and whether the
// line began with '!'.
struct IgnoreRule {
  GlobPattern pattern;
  bool negated = false;
};

// What the rules may hold in all, in states of their matcher (about a byte of pattern each, and
// three more per rule): time per path and memory grow with it, not with the number of rules.
// Ten thousand ordinary rules take a third of it; a rule that would pass it is left out.
inline constexpr std::size_t kIgnoreRulesBudget = std::size_t{512} << 10;
// A larger file is not read at all.
inline constexpr std::size_t kMaxIgnoreFileBytes = std::size_t{16} << 20;

// The rules in the order of their lines, matched all at once; lines that yield no rule leave
// no trace. A copy shares the matcher.
class IgnoreRules {
 public:
  IgnoreRules() = default;
  // `rules` are matched; `count` rules count (an earlier rule whose pattern a later one repeats
  // among them), and `left_out` the budget left out.
  IgnoreRules(const std::vector<IgnoreRule>& rules, std::size_t count, std::size_t left_out);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::size_t left_out() const { return left_out_; }
  // The file was larger than kMaxIgnoreFileBytes: none of its rules were read.
  static IgnoreRules too_large_file();
  bool too_large() const { return too_large_; }

  // The last rule that matches decides; a path no rule matches, or that is not valid UTF-8, is
  // kept. `scratch` is the calling thread's own.
  bool ignores(std::string_view path, GlobScratch& scratch) const;

 private:
  std::vector<bool> negated_;
  std::shared_ptr<const GlobSet> matcher_;
  std::size_t count_ = 0;
  std::size_t left_out_ = 0;
  bool too_large_ = false;
};

// Never fails: no work tree, no file, anything but a regular file, an unreadable or too large
// file, or text that is not valid UTF-8 all give no rules.
IgnoreRules load_ignore_rules(const std::optional<std::filesystem::path>& work_tree);

IgnoreRules parse_ignore_rules(std::string_view text);

// IgnoreRules::ignores with working memory of its own.
bool is_ignored(const IgnoreRules& rules, std::string_view path);

// What the user is told when rules were left out (or the file not read); none when all were
// kept.
std::optional<std::string> left_out_rules_text(const IgnoreRules& rules);

}  // namespace quarn::analyzer
