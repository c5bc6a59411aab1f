/*
 * Decides whether a page may call a shell operation and whether an address lies in the opener's
 * scope. Both rest on one wildcard matcher and refuse when no pattern matches, so an empty pattern
 * list admits nothing.
 */
#include "shell/permissions.h"

#include <string>

namespace quarn::shell {

bool pattern_matches(std::string_view pattern, std::string_view text) {
  // Greedy match with back-tracking to the last star: linear in practice, no recursion.
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so that a '*' in the text cannot use up the pattern's
    // star as an ordinary character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes behind it. For
      // "*ab" on "aab", b fails against the second a, so the star takes the first a and "ab" then
      // matches.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool in_url_scope(const std::vector<std::string>& patterns, std::string_view url) {
  for (const std::string& pattern : patterns) {
    if (pattern_matches(pattern, url)) return true;
  }
  return false;
}

namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const std::string& pattern : patterns) {
    if (pattern_matches(pattern, label)) return true;
  }
  return false;
}

}  // namespace

Status check_permission(const PermissionTable& table, std::string_view key,
                        const CallOrigin& origin) {
  auto it = table.allowed.find(key);
  if (it != table.allowed.end() && origin.own_page) {
    for (const Grant& grant : it->second) {
      if (grant.local && (any_matches(grant.windows, origin.window) ||
                          any_matches(grant.webviews, origin.webview)))
        return {};
    }
  }
  std::string message = "`";
  message += key;
  message += "` is not allowed for this page";
  return err(message);
}

}  // namespace quarn::shell
