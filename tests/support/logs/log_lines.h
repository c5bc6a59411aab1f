// Log lines as a test compares them: the time each line begins with taken off, since a test
// cannot know it (its form is checked here instead).
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace quarn::test {

// Whether `line` begins with a log line's time: "2025-05-01T12:00:00.123Z ".
inline bool begins_with_log_time(std::string_view line) {
  constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:dd.dddZ ";
  if (line.size() < kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kForm[i] == 'd' ? !digit : line[i] != kForm[i]) return false;
  }
  return true;
}

// The lines of `printed`, each without its time; a line that does not begin with one is kept
// whole, so that it fails to compare.
inline std::string without_log_times(std::string_view printed) {
  std::string out;
  while (!printed.empty()) {
    const std::size_t end = printed.find('\n');
    std::string_view line = printed.substr(0, end == std::string_view::npos ? end : end + 1);
    printed.remove_prefix(line.size());
    if (begins_with_log_time(line)) line.remove_prefix(25);
    out += line;
  }
  return out;
}

}  // namespace quarn::test
