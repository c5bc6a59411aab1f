#include "analyzer/ignore_rules.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "analyzer/text_lines.h"
#include "common/files.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

// One line's rule as written: its pattern between the slashes that only mark it, and what they
// and a leading '!' said. Views into the file's text: nothing is copied before the rule is kept.
struct LineRule {
  std::string_view pattern;
  bool negated = false;
  bool anchored = false;
  bool trailing_slash = false;
};

// The rule of one line, or nothing for a line that holds none.
std::optional<LineRule> read_line(std::string_view line) {
  std::string_view pattern = trim_white_space(line);
  if (pattern.empty() || pattern.front() == '#') return std::nullopt;
  LineRule rule;
  if (pattern.front() == '!') {
    rule.negated = true;
    pattern = trim_white_space(pattern.substr(1));
    if (pattern.empty()) return std::nullopt;
  }
  rule.trailing_slash = pattern.back() == '/';
  while (!pattern.empty() && pattern.back() == '/') pattern.remove_suffix(1);
  rule.anchored = !pattern.empty() && pattern.front() == '/';
  while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
  if (pattern.empty()) return std::nullopt;
  if (pattern.find('/') != std::string_view::npos) rule.anchored = true;
  rule.pattern = pattern;
  return rule;
}

// Calls `visit(token)` for each piece of `pattern`. Runs side by side that match what one of
// them matches are given as that one: "**" twice is ".*.*", which is ".*", and a rule of a
// million stars is a rule of one run. Every run then stands between pieces that take
// characters, so the runs a path can pass without taking a character are few, whatever the rule.
template <class Visit>
void for_each_token(std::string_view pattern, Visit visit) {
  std::optional<GlobToken> pending;  // held back until the piece after it is known
  const auto next = [&](GlobToken token) {
    if (pending) {
      const GlobPiece last = pending->piece;
      switch (token.piece) {
        case GlobPiece::folders:
          // "(?:.*/)?" after "(?:.*/)?" or ".*" adds nothing.
          if (last == GlobPiece::folders || last == GlobPiece::any) return;
          break;
        case GlobPiece::any:
          // ".*" after ".*" adds nothing, and takes in a "(?:.*/)?" before it.
          if (last == GlobPiece::any) return;
          if (last == GlobPiece::folders) {
            pending = token;
            return;
          }
          break;
        case GlobPiece::star:
          // "[^/]*" after "[^/]*" adds nothing.
          if (last == GlobPiece::star) return;
          break;
        default:
          break;
      }
      visit(*pending);
    }
    pending = token;
  };
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
      if (i + 2 < pattern.size() && pattern[i + 2] == '/') {
        next({GlobPiece::folders, 0});
        i += 3;
      } else {
        next({GlobPiece::any, 0});
        i += 2;
      }
    } else if (c == '*') {
      next({GlobPiece::star, 0});
      ++i;
    } else if (c == '?') {
      next({GlobPiece::one, 0});
      ++i;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      next({GlobPiece::literal, static_cast<char32_t>(c)});
      ++i;
    } else {
      next({GlobPiece::literal, decode_utf8(pattern, i)});
    }
  }
  if (pending) visit(*pending);
}

GlobPattern glob_of(const LineRule& rule) {
  GlobPattern glob;
  glob.anchored = rule.anchored;
  glob.trailing_slash = rule.trailing_slash;
  for_each_token(rule.pattern, [&glob](const GlobToken& t) { glob.body.push_back(t); });
  return glob;
}

// The same key for the same pattern, into `key` (whose room is reused from line to line), and
// the states the rule takes in the matcher, as glob_states counts them.
std::size_t key_and_states(const LineRule& rule, std::string& key) {
  key.clear();
  key.push_back(static_cast<char>(rule.anchored));
  key.push_back(static_cast<char>(rule.trailing_slash));
  std::size_t states = 3;
  for_each_token(rule.pattern, [&key, &states](const GlobToken& t) {
    key.push_back(static_cast<char>(t.piece));
    states += t.piece == GlobPiece::folders ? 2 : 1;
    if (t.piece != GlobPiece::literal) return;
    if (t.literal < 0x80) {
      key.push_back(static_cast<char>(t.literal));
    } else {
      append_utf8(key, t.literal);
    }
  });
  return states;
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
  // the budget counts it once, however often a file repeats it. A line costs a pass over its
  // pattern and no copy unless its rule is kept: a file of 16 MiB whose rules the budget
  // mostly leaves out is read at the speed of its bytes.
  struct Last {
    std::size_t line = 0;  // of the rules
    LineRule rule;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, Last, KeyHash, std::equal_to<>> kept;  // by the pattern's key
  // A bit for each kept key's hash, looked at before the map: most lines of a large file are
  // no rule kept, and the bits say so from the cache where the map would be read from memory.
  constexpr std::size_t kKeptBits = std::size_t{1} << 20;
  std::vector<uint64_t> maybe_kept(kKeptBits / 64);
  std::string key;
  std::size_t states = 0;
  std::size_t count = 0;
  std::size_t left_out = 0;
  for_each_line(text, [&](std::string_view line) {
    const std::optional<LineRule> rule = read_line(line);
    if (!rule) return;
    const std::size_t cost = key_and_states(*rule, key);
    const std::size_t bit = KeyHash()(key) % kKeptBits;
    const bool seen = (maybe_kept[bit / 64] >> (bit % 64)) & 1;
    if (const auto earlier = seen ? kept.find(std::string_view(key)) : kept.end();
        earlier != kept.end()) {
      earlier->second = Last{count++, *rule};
      return;
    }
    if (cost > kIgnoreRulesBudget - states) {
      ++left_out;
      return;
    }
    states += cost;
    maybe_kept[bit / 64] |= uint64_t{1} << (bit % 64);
    kept.emplace(key, Last{count++, *rule});
  });
  std::vector<const Last*> in_order;
  in_order.reserve(kept.size());
  for (const auto& [pattern, last] : kept) in_order.push_back(&last);
  std::sort(in_order.begin(), in_order.end(),
            [](const Last* a, const Last* b) { return a->line < b->line; });
  std::vector<IgnoreRule> rules;
  rules.reserve(in_order.size());
  for (const Last* last : in_order)
    rules.push_back(IgnoreRule{glob_of(last->rule), last->rule.negated});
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
