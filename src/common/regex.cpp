#include "common/regex.h"

#include <re2/re2.h>

#include "common/utf8.h"

namespace quarn {

namespace {

// What Perl-style engines in Unicode mode (PCRE2 with UCP) take "\w" and "\s" for: letters,
// numbers and '_'; the Unicode spaces (\p{Z}) with the ASCII controls TAB to CR, NEL and U+180E.
// RE2's own "\w" and "\s" are ASCII. RE2's property tables follow Unicode 15, as ICU does here.
constexpr std::string_view kWordClass = R"(\p{L}\p{N}_)";
constexpr std::string_view kSpaceClass = R"(\t\n\x0B\f\r\p{Z}\x{85}\x{180E})";

// Escapes that mean the same in Perl syntax and in RE2 and are passed on unchanged.
bool passes_through(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return true;  // RE2 decides
  if ((c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
      (c >= '{' && c <= '~') || c == ' ')
    return true;  // an escaped punctuation character stands for itself
  switch (c) {
    case 't':
    case 'n':
    case 'r':
    case 'f':  // control characters
    case 'x':  // \xHH, \x{H...}
    case 'p':
    case 'P':  // Unicode classes
    case 'A':
    case 'z':  // text anchors
      return true;
    default:
      return false;
  }
}

Result<std::string> translate(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 64);
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 == pattern.size()) return err(std::string("trailing backslash"));
      const char e = pattern[++i];
      if (e == 'w' || e == 's') {
        const std::string_view cls = e == 'w' ? kWordClass : kSpaceClass;
        if (in_class) {
          out += cls;
        } else {
          out += '[';
          out += cls;
          out += ']';
        }
      } else if (e == 'S' && !in_class) {
        out += "[^";
        out += kSpaceClass;
        out += ']';
      } else if (passes_through(e)) {
        out += c;
        out += e;
      } else {
        return err("unsupported escape \\" + std::string(1, e) + " at offset " +
                   std::to_string(i - 1));
      }
      continue;
    }
    out += c;
    if (!in_class && c == '[') {
      in_class = true;
      // A ']' right after '[' or '[^' is a literal member, not the end of the class.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
    } else if (in_class && c == ']') {
      in_class = false;
    }
  }
  return out;
}

}  // namespace

Result<std::string> to_re2_syntax(std::string_view pattern) { return translate(pattern); }

struct Regex::Impl {
  Impl(const std::string& pattern, const RE2::Options& options) : re(pattern, options) {}
  RE2 re;
};

Result<Regex> Regex::compile(std::string_view pattern) {
  Result<std::string> translated = translate(pattern);
  if (!translated) return err(std::move(translated).error());
  RE2::Options options;
  options.set_log_errors(false);
  auto impl = std::make_shared<Impl>(*translated, options);
  if (!impl->re.ok()) return err(impl->re.error());
  Regex r;
  r.impl_ = std::move(impl);
  return r;
}

bool Regex::is_match(std::string_view subject) const {
  if (!is_valid_utf8(subject)) return false;
  return impl_->re.Match(re2::StringPiece(subject.data(), subject.size()), 0, subject.size(),
                         RE2::UNANCHORED, nullptr, 0);
}

std::optional<RegexMatch> Regex::find(std::string_view subject) const {
  if (!is_valid_utf8(subject)) return std::nullopt;
  return find_in_valid_utf8(subject);
}

std::optional<RegexMatch> Regex::find_in_valid_utf8(std::string_view subject) const {
  // A group that took no part comes back without data; an empty subject must still have some.
  if (subject.data() == nullptr) subject = std::string_view("", 0);
  const std::size_t n = capture_count() + 1;
  std::vector<re2::StringPiece> pieces(n);
  if (!impl_->re.Match(re2::StringPiece(subject.data(), subject.size()), 0, subject.size(),
                       RE2::UNANCHORED, pieces.data(), static_cast<int>(n)))
    return std::nullopt;
  RegexMatch m;
  m.groups.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (pieces[i].data() == nullptr) continue;
    const auto begin = static_cast<std::size_t>(pieces[i].data() - subject.data());
    m.groups[i] = {begin, begin + pieces[i].size(), true};
  }
  return m;
}

std::size_t Regex::capture_count() const {
  return static_cast<std::size_t>(impl_->re.NumberOfCapturingGroups());
}

}  // namespace quarn
