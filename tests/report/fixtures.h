#pragma once
// Reports built in code for the report tests.
#include <cstddef>
#include <string>

#include "report/analysis_records.h"

namespace quarn::report::test {

// One fully populated file of rank `rank` (from 1); every optional and list is filled.
FileMetrics sample_file(size_t rank);

// A report of `files` files ranked by falling score; 12 activity buckets.
Report sample_report(size_t files);

// Contents of a file under tests/report/golden; with QUARN_UPDATE_GOLDEN=1 in the environment
// the file is first rewritten with `actual`, so a reviewed change can be recorded.
std::string golden(const std::string& name, const std::string& actual);

}  // namespace quarn::report::test
