/*
 * Turns the text of .quarnignore into a matcher and tells whether a path is left out.
 * load_ignore_rules reads and checks the file, parse_ignore_rules has its text split into rules,
 * and the object built from them keeps the globs in one shared matcher beside a list of negations
 * under the same index. The counts it carries feed the notice that left_out_rules_text words for
 * the user.
 */
#include "analyzer/ignore_rules.h"

#include <optional>
#include <system_error>
#include <vector>

#include "analyzer/ignore_lines.h"
#include "common/files.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

// Works from the right, so an insertion never shifts a position still to come: 1234567 gets a
// comma at 4, then at 1, and becomes 1,234,567.
std::string with_separators(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

IgnoreRules::IgnoreRules(const std::vector<IgnoreRule>& rules, std::size_t count,
                         std::size_t left_out)
    : count_(count), left_out_(left_out) {
  std::vector<GlobPattern> patterns;
  patterns.reserve(rules.size());
  for (const IgnoreRule& rule : rules) {
    // ignores() looks up negated_ with the index the matcher returns, so both lists must be filled
    // in step, with no rule skipped in one of them.
    negated_.push_back(rule.negated);
    patterns.push_back(rule.pattern);
  }
  // Without patterns matcher_ stays null, which ignores() takes as "keep every path".
  if (!patterns.empty()) matcher_ = std::make_shared<const GlobSet>(patterns);
}

bool IgnoreRules::ignores(std::string_view path, GlobScratch& scratch) const {
  if (!matcher_ || !is_valid_utf8(path)) return false;
  const std::optional<std::size_t> last = matcher_->last_match(path, scratch);
  return last && !negated_[*last];
}

IgnoreRules load_ignore_rules(const std::optional<std::filesystem::path>& work_tree) {
  if (!work_tree) return {};
  // Read only when it is a regular file: a FIFO, a device or an endless file in its place must
  // not block or feed the analysis.
  const std::filesystem::path file = *work_tree / ".quarnignore";
  auto text = read_regular_file(file, {.max_bytes = kMaxIgnoreFileBytes});
  if (!text) {
    // On an error file_size returns the largest value of its type, which would pass for a file
    // that is too large; testing ec after it rules that out.
    std::error_code ec;
    const bool too_large = std::filesystem::is_regular_file(file, ec) &&
                           std::filesystem::file_size(file, ec) > kMaxIgnoreFileBytes && !ec;
    return too_large ? IgnoreRules::too_large_file() : IgnoreRules();
  }
  if (!is_valid_utf8(*text)) return {};
  return parse_ignore_rules(*text);
}

IgnoreRules parse_ignore_rules(std::string_view text) {
  const ReadIgnoreLines read = read_ignore_lines(text);
  return IgnoreRules(read.rules, read.count, read.left_out);
}

bool is_ignored(const IgnoreRules& rules, std::string_view path) {
  GlobScratch scratch;
  return rules.ignores(path, scratch);
}

IgnoreRules IgnoreRules::too_large_file() {
  IgnoreRules none;
  none.too_large_ = true;
  return none;
}

std::optional<std::string> left_out_rules_text(const IgnoreRules& rules) {
  if (rules.too_large()) {
    return ".quarnignore was not read: it is larger than the 16 MiB the analysis reads, so none "
           "of its rules were used.";
  }
  const std::size_t n = rules.left_out();
  if (n == 0) return std::nullopt;
  // size() holds the rules that count and n those left out, so their sum is the total: 2 left out
  // beside 1500 gives "2 of the 1,502".
  return with_separators(n) + " of the " + with_separators(n + rules.size()) +
         " rules in .quarnignore " + (n == 1 ? "was" : "were") +
         " left out: together the rules may hold at most 512 KiB of patterns. The analysis used "
         "the other " +
         with_separators(rules.size()) + ".";
}

}  // namespace quarn::analyzer
