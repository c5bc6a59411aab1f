#include "analyzer/ignore_rules.h"

#include <string>

#include "analyzer/text_lines.h"
#include "common/files.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

constexpr std::string_view kAnyFolders = "(?:.*/)?";
constexpr std::size_t kMaxIgnoreFileBytes = 16 << 20;

bool needs_escape(char c) {
  static constexpr std::string_view special = "\\.+()|[]{}^$#&-~";
  return special.find(c) != std::string_view::npos;
}

// The anchored expression of one rule's pattern, or nothing for a line that holds no rule.
struct Translated {
  std::string expression;
  bool negated = false;
};

std::optional<Translated> translate_line(std::string_view line) {
  std::string_view pattern = trim_white_space(line);
  if (pattern.empty() || pattern.front() == '#') return std::nullopt;
  Translated out;
  if (pattern.front() == '!') {
    out.negated = true;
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
  body.reserve(pattern.size() * 2);
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
      if (i + 2 < pattern.size() && pattern[i + 2] == '/') {
        // Consecutive "**/" match the same paths as one; repeating the group only costs time.
        if (!std::string_view(body).ends_with(kAnyFolders)) body += kAnyFolders;
        i += 3;
      } else {
        body += ".*";
        i += 2;
      }
    } else if (c == '*') {
      body += "[^/]*";
      ++i;
    } else if (c == '?') {
      body += "[^/]";
      ++i;
    } else {
      if (needs_escape(c)) body += '\\';
      body += c;
      ++i;
    }
  }
  out.expression = anchored ? "^" : "^(?:.*/)?";
  out.expression += body;
  out.expression += trailing_slash ? "/.*$" : "(?:/.*)?$";
  return out;
}

}  // namespace

IgnoreRules load_ignore_rules(const std::optional<std::filesystem::path>& work_tree) {
  if (!work_tree) return {};
  // Read only when it is a regular file: a FIFO, a device or an endless file in its place must
  // not block or feed the analysis.
  auto text = read_regular_file(*work_tree / ".quarnignore", {.max_bytes = kMaxIgnoreFileBytes});
  if (!text || !is_valid_utf8(*text)) return {};
  return parse_ignore_rules(*text);
}

IgnoreRules parse_ignore_rules(std::string_view text) {
  IgnoreRules rules;
  for (std::string_view line : split_lines(text)) {
    if (rules.size() == kMaxIgnoreRules) break;
    std::optional<Translated> t = translate_line(line);
    if (!t) continue;
    Result<Regex> compiled = Regex::compile(t->expression);
    if (!compiled) continue;  // a rule the engine cannot take is dropped, not an error
    rules.push_back(IgnoreRule{std::move(compiled).value(), t->negated});
  }
  return rules;
}

bool is_ignored(const IgnoreRules& rules, std::string_view path) {
  // Only the last matching rule counts, so searching from the end stops at the first match.
  for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
    if (it->pattern.is_match(path)) return !it->negated;
  }
  return false;
}

}  // namespace quarn::analyzer
