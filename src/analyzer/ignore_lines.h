#pragma once
// How the lines of .quarnignore become rules: each line's pattern read and put into the pieces
// the matcher takes, a pattern given again found, and the rules the budget cannot hold left out.
#include <cstddef>
#include <string_view>
#include <vector>

#include "analyzer/ignore_rules.h"

namespace quarn::analyzer {

struct ReadIgnoreLines {
  std::vector<IgnoreRule> rules;  // those kept, in the order of their lines
  std::size_t count = 0;          // the rules that count (IgnoreRules::size)
  std::size_t left_out = 0;
};

ReadIgnoreLines read_ignore_lines(std::string_view text);

}  // namespace quarn::analyzer
