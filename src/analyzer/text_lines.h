#pragma once
// The line rules every measurement of a source text shares: a line ends after '\n', a '\r'
// right before that '\n' belongs to the break, and a final '\n' opens no empty last line.
#include <string_view>
#include <vector>

namespace quarn::analyzer {

// Views into `text`, numbered from 1 by their position + 1; the empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace quarn::analyzer
