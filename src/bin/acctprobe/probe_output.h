#pragma once
// acctprobe's console conventions: group headers and ok lines on standard output, a FAIL line
// on standard error and exit status 1, a stopping step with its text and status 101. Every
// line is written whole and flushed before the program goes on.
#include <string>
#include <string_view>

#include "common/result.h"

namespace quarn::acctprobe {

inline constexpr int kCheckFailed = 1;
inline constexpr int kStopped = 101;

// "== {name} =="
void group(std::string_view name);
// "  ok   {text}"
void ok(std::string_view text);
// "  FAIL {text}" on standard error, then exit status 1 at once.
[[noreturn]] void fail(std::string_view text);
// ok when the condition holds, else fail.
void check(bool condition, std::string_view text);

// The step's text (and ": {error}" when there is one) on standard error, then status 101.
[[noreturn]] void stop(std::string_view step);
[[noreturn]] void stop(std::string_view step, std::string_view error);

// The value of a step that later checks need; stops with the step's text on an error.
// `describe` turns the error into its text.
template <class T, class E, class Describe>
T need(Result<T, E> result, std::string_view step, Describe describe) {
  if (!result) stop(step, describe(result.error()));
  return std::move(result).value();
}
template <class T>
T need(Result<T, std::string> result, std::string_view step) {
  return need(std::move(result), step, [](const std::string& e) { return e; });
}

}  // namespace quarn::acctprobe
