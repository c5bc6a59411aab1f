/*
 * Reads and writes version texts and looks up embedded files by key. SemVer::parse takes the
 * optional parts off the end first, build and then pre-release, so that only the three numbers
 * remain to be split at their dots. text puts the same pieces back together, leaving out an empty
 * optional part with its sign.
 */
#include "shell/app_context.h"

#include <charconv>
#include <string>

namespace quarn::shell {
namespace {

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-].
bool valid_identifiers(std::string_view s) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    // A trailing dot, as in "rc.", puts start at the end of the text; the next part is then empty
    // and refused.
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (!is_ident_char(c)) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// A decimal number without a leading zero (except "0" itself).
bool parse_number(std::string_view s, uint64_t& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::string SemVer::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // Build goes first because it may itself contain '-': "1.0.0+a-b" has no pre-release part. A
  // bare '+' with nothing after it is an error, not an absent part.
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build))
      return err("invalid build part in version '" + std::string(text) + "'");
    core = core.substr(0, plus);
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre))
      return err("invalid pre-release part in version '" + std::string(text) + "'");
    core = core.substr(0, dash);
  }
  size_t d1 = core.find('.');
  // With no first dot d2 is also npos, and the test below stops before any substr uses it.
  size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos || !parse_number(core.substr(0, d1), v.major) ||
      !parse_number(core.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(core.substr(d2 + 1), v.patch)) {
    return err("invalid version '" + std::string(text) + "'");
  }
  return v;
}

const Asset* AssetTable::find(std::string_view key) const {
  // Linear search; with duplicate keys the first entry wins. The pointer refers to the table's
  // underlying storage, not to a copy.
  for (const Asset& a : entries_) {
    if (a.key == key) return &a;
  }
  return nullptr;
}

}  // namespace quarn::shell
