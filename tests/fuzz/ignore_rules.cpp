// .quarnignore rules as the engine reads and matches them, held against the rules' meaning: each
// rule stands for an anchored regular expression (the translation below), and the last rule
// whose expression matches a path decides. The input is the file's text, a marker, then the
// paths to judge, one a line. Small rule sets are also matched through RE2 and must agree.
#include "analyzer/ignore_rules.h"

#include <re2/re2.h>

#include <memory>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "common/utf8.h"
#include "fuzz_input.h"
#include "fuzz_target.h"

namespace quarn::fuzz::ignore_rules {

constexpr std::size_t kMostCheckedRules = 16;
constexpr std::size_t kLongestCheckedRule = 128;
constexpr std::size_t kMostPaths = 32;

struct Expected {
  std::unique_ptr<RE2> pattern;
  bool negated = false;
};

// The rule of one line as a regular expression; none for a line that holds no rule.
std::optional<Expected> expected_rule(std::string_view line) {
  std::string_view pattern = trim_white_space(line);
  if (pattern.empty() || pattern.front() == '#') return std::nullopt;
  Expected rule;
  if (pattern.front() == '!') {
    rule.negated = true;
    pattern = trim_white_space(pattern.substr(1));
    if (pattern.empty()) return std::nullopt;
  }
  const bool trailing_slash = pattern.back() == '/';
  while (!pattern.empty() && pattern.back() == '/') pattern.remove_suffix(1);
  bool anchored = !pattern.empty() && pattern.front() == '/';
  while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
  if (pattern.empty()) return std::nullopt;
  if (pattern.find('/') != std::string_view::npos) anchored = true;
  std::string body;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (pattern.substr(i, 3) == "**/") {
      body += "(?:.*/)?";
      i += 2;
    } else if (pattern.substr(i, 2) == "**") {
      body += ".*";
      i += 1;
    } else if (c == '*') {
      body += "[^/]*";
    } else if (c == '?') {
      body += "[^/]";
    } else {
      if (std::string_view("\\.+()|[]{}^$#&-~").find(c) != std::string_view::npos) body += '\\';
      body += c;
    }
  }
  const std::string text =
      std::string(anchored ? "^" : "^(?:.*/)?") + body + (trailing_slash ? "/.*$" : "(?:/.*)?$");
  RE2::Options options;
  options.set_log_errors(false);
  rule.pattern = std::make_unique<RE2>(text, options);
  if (!rule.pattern->ok()) return std::nullopt;
  return rule;
}

QUARN_FUZZ_TARGET(ignore_rules) {
  FuzzInput input(data, size);
  const std::string_view text = input.piece();
  const std::string_view paths = input.take_rest();
  // The file is read only when it is UTF-8.
  if (!is_valid_utf8(text)) return 0;
  const analyzer::IgnoreRules rules = analyzer::parse_ignore_rules(text);
  static_cast<void>(analyzer::left_out_rules_text(rules));

  std::vector<Expected> expected;
  bool checked = rules.left_out() == 0;
  std::size_t start = 0;
  while (checked && start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
    if (line.size() > kLongestCheckedRule) checked = false;
    if (std::optional<Expected> rule = expected_rule(line)) expected.push_back(std::move(*rule));
    if (expected.size() > kMostCheckedRules) checked = false;
  }
  if (checked) QUARN_FUZZ_EXPECT(rules.size() == expected.size());

  analyzer::GlobScratch scratch;
  std::size_t judged = 0;
  for (std::size_t at = 0; at <= paths.size() && judged < kMostPaths; ++judged) {
    std::size_t end = paths.find('\n', at);
    if (end == std::string_view::npos) end = paths.size();
    const std::string_view path = paths.substr(at, end - at);
    at = end + 1;
    const bool ignored = rules.ignores(path, scratch);
    QUARN_FUZZ_EXPECT(ignored == analyzer::is_ignored(rules, path));
    if (!checked || !is_valid_utf8(path)) continue;
    bool want = false;
    for (const Expected& rule : expected) {
      if (RE2::PartialMatch(path, *rule.pattern)) want = !rule.negated;
    }
    QUARN_FUZZ_EXPECT(ignored == want);
  }
  return 0;
}

}  // namespace quarn::fuzz::ignore_rules
