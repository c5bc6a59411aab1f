/*
 * Ranks versions and reads the feed's spelling of one. compare_versions lets the first differing
 * number decide and turns to compare_pre only when all three are equal; that walks both
 * pre-release texts dot by dot, ranking each pair with compare_identifier.
 */
#include "shell_updater/version_order.h"

#include <compare>
#include <string>

namespace quarn::shell_updater {
namespace {

bool is_number(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int sign(std::strong_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); }

int compare_identifier(std::string_view a, std::string_view b) {
  bool na = is_number(a);
  bool nb = is_number(b);
  if (na && nb) {
    // Compared as digit strings, so numbers of any size rank right.
    auto strip = [](std::string_view& s) {
      while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
    };
    strip(a);
    strip(b);
    // Without leading zeros the longer number is the larger: "10" beats "9", though '1' sorts
    // before '9'.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return sign(a <=> b);
  }
  if (na != nb) return na ? -1 : 1;
  return sign(a <=> b);
}

int compare_pre(std::string_view a, std::string_view b) {
  // An empty text means a release, which wins: 1.0.0 against 1.0.0-rc.1 gives 1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  while (true) {
    size_t da = a.find('.');
    size_t db = b.find('.');
    if (int c = compare_identifier(a.substr(0, da), b.substr(0, db)); c != 0) return c;
    // All identifiers so far were equal, so the list that ends first is older: "alpha" against
    // "alpha.1" gives -1.
    if (da == std::string_view::npos || db == std::string_view::npos) {
      if (da == db) return 0;
      return da == std::string_view::npos ? -1 : 1;
    }
    a.remove_prefix(da + 1);
    b.remove_prefix(db + 1);
  }
}

}  // namespace

int compare_versions(const shell::SemVer& a, const shell::SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  return compare_pre(a.pre, b.pre);
}

Result<shell::SemVer> parse_offered_version(std::string_view text) {
  std::string_view core = text;
  if (!core.empty() && core.front() == 'v') core.remove_prefix(1);
  return shell::SemVer::parse(core);
}

}  // namespace quarn::shell_updater
