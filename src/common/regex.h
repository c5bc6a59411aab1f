#pragma once
// PCRE2 with UTF, UCP and DOLLAR_ENDONLY, newline LF, JIT when available.
// A compiled Regex is immutable and may be shared between threads; match data is per thread.
// A matching error (match limit, depth limit, ...) counts as no match, never as a failure.
#include <cstddef>
#include <cstdint>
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
  struct Options {
    bool caseless = false;
    bool multiline = false;  // '^' and '$' at line boundaries
  };
  // The error text is PCRE2's message with the offset.
  static Result<Regex> compile(std::string_view pattern, Options options);
  static Result<Regex> compile(std::string_view pattern) { return compile(pattern, Options{}); }

  bool is_match(std::string_view subject, std::size_t start = 0) const;
  std::optional<RegexMatch> find(std::string_view subject, std::size_t start = 0) const;
  // As find, for a subject the caller has already checked to be valid UTF-8: skips the engine's
  // own check of the subject, which costs as much as a short search. Invalid UTF-8 here is
  // undefined behaviour.
  std::optional<RegexMatch> find_in_valid_utf8(std::string_view subject,
                                               std::size_t start = 0) const;
  std::size_t capture_count() const;

 private:
  struct Impl;
  std::optional<RegexMatch> find_with(std::string_view subject, std::size_t start,
                                      uint32_t match_options) const;
  std::shared_ptr<const Impl> impl_;
};

}  // namespace quarn
