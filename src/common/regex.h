#pragma once
// Regular expressions on RE2: every search costs time linear in the subject's length, whatever
// the pattern and the text, so no line or path can stall the analysis and no search gives up.
// Perl syntax, leftmost-first alternatives, captures; '^' and '$' only at the subject's ends,
// '.' anything but '\n', case-sensitive.
// "\w", "\s" and "\S" are Unicode-aware here ([\p{L}\p{N}_] and Unicode spaces), not RE2's
// ASCII ones. "\b", "\B", "\W", "\d", "\D" and the other letter escapes are refused at compile
// time: spell the class out.
// A compiled Regex is immutable and may be shared between threads.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quarn {

struct RegexMatch {
  struct Group {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool matched = false;  // whether the group took part in the match
  };
  std::vector<Group> groups;  // [0] is the whole match
  std::string_view text(std::string_view subject, std::size_t i) const {
    return groups[i].matched ? subject.substr(groups[i].begin, groups[i].end - groups[i].begin)
                             : std::string_view{};
  }
};

class Regex {
 public:
  static Result<Regex> compile(std::string_view pattern);

  // A subject that is not valid UTF-8 never matches.
  bool is_match(std::string_view subject) const;
  std::optional<RegexMatch> find(std::string_view subject) const;
  // As find, for a subject the caller has already checked to be valid UTF-8 (skips the check).
  std::optional<RegexMatch> find_in_valid_utf8(std::string_view subject) const;
  std::size_t capture_count() const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

// The pattern RE2 is given: "\w", "\s", "\S" written out as Unicode classes; an error for the
// escapes this wrapper refuses. Exposed for tests.
Result<std::string> to_re2_syntax(std::string_view pattern);

}  // namespace quarn
