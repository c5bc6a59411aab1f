// A file's text at HEAD as the engine measures it: lines, nesting, decisions, the worst function
// and the named units the split replays. The input is the file's path on its first line, then its
// content, which may be anything a repository holds.
#include <string>
#include <vector>

#include "analyzer/entities.h"
#include "analyzer/snapshot.h"
#include "analyzer/text_lines.h"
#include "common/utf8.h"
#include "fuzz_input.h"
#include "fuzz_target.h"

namespace quarn::fuzz::file_text {

QUARN_FUZZ_TARGET(file_text) {
  const std::string_view input = FuzzInput(data, size).take_rest();
  const std::size_t nl = input.find('\n');
  const std::string_view path = input.substr(0, nl);
  const std::string_view content =
      nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  if (!is_valid_utf8(path)) return 0;

  const analyzer::FileMeasure measure = analyzer::measure_content(path, content);
  const std::vector<std::string_view> lines = analyzer::split_lines(content);
  QUARN_FUZZ_EXPECT(measure.lines == lines.size());
  if (!is_valid_utf8(content)) return 0;
  QUARN_FUZZ_EXPECT(analyzer::measure_source(path, content) == measure);
  if (measure.worst_function) QUARN_FUZZ_EXPECT(measure.worst_function->lines <= measure.lines);

  // The units cover every line once, in order.
  const std::vector<analyzer::Entity> units = analyzer::extract_entities(path, content);
  uint32_t next = 1;
  for (const analyzer::Entity& unit : units) {
    QUARN_FUZZ_EXPECT(unit.first == next && unit.last >= unit.first);
    QUARN_FUZZ_EXPECT(is_valid_utf8(unit.name));
    next = unit.last + 1;
  }
  if (!units.empty()) QUARN_FUZZ_EXPECT(next == lines.size() + 1);
  return 0;
}

}  // namespace quarn::fuzz::file_text
