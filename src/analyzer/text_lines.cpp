/*
 * Gathers the lines for_each_line cuts into one vector; the views need `text` kept alive.
 */
#include "analyzer/text_lines.h"

namespace quarn::analyzer {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_line(text, [&lines](std::string_view line) { lines.push_back(line); });
  return lines;
}

}  // namespace quarn::analyzer
