#pragma once
// The line rules every measurement of a source text shares: a line ends after '\n', a '\r'
// right before that '\n' belongs to the break, and a final '\n' opens no empty last line.
#include <string_view>
#include <vector>

namespace quarn::analyzer {

// Views into `text`, numbered from 1 by their position + 1; the empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// Calls `visit` with each line of `text` in turn, as split_lines cuts them, keeping none.
template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      visit(text.substr(start));
      return;
    }
    std::size_t end = nl;
    if (end > start && text[end - 1] == '\r') --end;
    visit(text.substr(start, end - start));
    start = nl + 1;
  }
}

}  // namespace quarn::analyzer
