#pragma once
// The Markdown document a user exports from a report.
#include <cstdint>
#include <string>

#include "report/analysis_records.h"

namespace quarn::report {

// The whole document; never fails and writes nothing.
std::string render_markdown_report(const Report& report);

// UTC calendar date "YYYY-MM-DD" of a Unix time, or "unknown" below 1.
std::string format_date(int64_t unix_seconds);

}  // namespace quarn::report
