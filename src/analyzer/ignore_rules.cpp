#include "analyzer/ignore_rules.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include "analyzer/text_lines.h"
#include "common/files.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

// The rule of one line, or nothing for a line that holds none.
std::optional<IgnoreRule> parse_line(std::string_view line) {
  std::string_view pattern = trim_white_space(line);
  if (pattern.empty() || pattern.front() == '#') return std::nullopt;
  IgnoreRule rule;
  if (pattern.front() == '!') {
    rule.negated = true;
    pattern = trim_white_space(pattern.substr(1));
    if (pattern.empty()) return std::nullopt;
  }
  GlobPattern& glob = rule.pattern;
  glob.trailing_slash = pattern.back() == '/';
  while (!pattern.empty() && pattern.back() == '/') pattern.remove_suffix(1);
  glob.anchored = !pattern.empty() && pattern.front() == '/';
  while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
  if (pattern.empty()) return std::nullopt;
  if (pattern.find('/') != std::string_view::npos) glob.anchored = true;

  // Runs side by side that match what one of them matches are kept as that one: "**" twice is
  // ".*.*", which is ".*", and a rule of a million stars is a rule of one run. Every run then
  // stands between pieces that take characters, so the runs a path can pass without taking a
  // character are few, whatever the rule.
  const auto last_is = [&glob](GlobPiece piece) {
    return !glob.body.empty() && glob.body.back().piece == piece;
  };
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
      if (i + 2 < pattern.size() && pattern[i + 2] == '/') {
        // "(?:.*/)?" after "(?:.*/)?" or ".*" adds nothing.
        if (!last_is(GlobPiece::folders) && !last_is(GlobPiece::any)) {
          glob.body.push_back({GlobPiece::folders, 0});
        }
        i += 3;
      } else {
        // ".*" after ".*" adds nothing, and takes in a "(?:.*/)?" before it.
        if (last_is(GlobPiece::folders)) glob.body.pop_back();
        if (!last_is(GlobPiece::any)) glob.body.push_back({GlobPiece::any, 0});
        i += 2;
      }
    } else if (c == '*') {
      // "[^/]*" after "[^/]*" adds nothing.
      if (!last_is(GlobPiece::star)) glob.body.push_back({GlobPiece::star, 0});
      ++i;
    } else if (c == '?') {
      glob.body.push_back({GlobPiece::one, 0});
      ++i;
    } else {
      glob.body.push_back({GlobPiece::literal, decode_utf8(pattern, i)});
    }
  }
  return rule;
}

// The same key for the same pattern.
std::string pattern_key(const GlobPattern& glob) {
  std::string key;
  key.push_back(static_cast<char>(glob.anchored));
  key.push_back(static_cast<char>(glob.trailing_slash));
  for (const GlobToken& t : glob.body) {
    key.push_back(static_cast<char>(t.piece));
    if (t.piece == GlobPiece::literal) append_utf8(key, t.literal);
  }
  return key;
}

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
    negated_.push_back(rule.negated);
    patterns.push_back(rule.pattern);
  }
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
    std::error_code ec;
    const bool too_large = std::filesystem::is_regular_file(file, ec) &&
                           std::filesystem::file_size(file, ec) > kMaxIgnoreFileBytes && !ec;
    return too_large ? IgnoreRules::too_large_file() : IgnoreRules();
  }
  if (!is_valid_utf8(*text)) return {};
  return parse_ignore_rules(*text);
}

IgnoreRules parse_ignore_rules(std::string_view text) {
  // Rules are kept in order while the budget holds them; one that would pass it is left out,
  // and a later, smaller one may still be kept. A pattern given again makes its earlier rule
  // idle, since the later one matches wherever it does and decides: only the last is kept, and
  // the budget counts it once, however often a file repeats it.
  struct Last {
    std::size_t line = 0;  // of the rules
    IgnoreRule rule;
  };
  std::unordered_map<std::string, Last> kept;  // by the pattern's key
  std::size_t states = 0;
  std::size_t count = 0;
  std::size_t left_out = 0;
  for_each_line(text, [&](std::string_view line) {
    std::optional<IgnoreRule> rule = parse_line(line);
    if (!rule) return;
    std::string key = pattern_key(rule->pattern);
    if (const auto earlier = kept.find(key); earlier != kept.end()) {
      earlier->second = Last{count++, std::move(*rule)};
      return;
    }
    const std::size_t cost = glob_states(rule->pattern);
    if (cost > kIgnoreRulesBudget - states) {
      ++left_out;
      return;
    }
    states += cost;
    kept.emplace(std::move(key), Last{count++, std::move(*rule)});
  });
  std::vector<Last*> in_order;
  in_order.reserve(kept.size());
  for (auto& [key, last] : kept) in_order.push_back(&last);
  std::sort(in_order.begin(), in_order.end(),
            [](const Last* a, const Last* b) { return a->line < b->line; });
  std::vector<IgnoreRule> rules;
  rules.reserve(in_order.size());
  for (Last* last : in_order) rules.push_back(std::move(last->rule));
  return IgnoreRules(rules, count, left_out);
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
  return with_separators(n) + " of the " + with_separators(n + rules.size()) +
         " rules in .quarnignore " + (n == 1 ? "was" : "were") +
         " left out: together the rules may hold at most 512 KiB of patterns. The analysis used "
         "the other " +
         with_separators(rules.size()) + ".";
}

}  // namespace quarn::analyzer
