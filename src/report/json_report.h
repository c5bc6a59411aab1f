#pragma once
// A Report as JSON: compact text (stored scan files, command replies), the generic value (the
// upload body), and reading back from text or from a parsed value.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/error.h"
#include "json/value.h"
#include "report/analysis_records.h"

namespace quarn::report {

// Every member in field order; absent records and doubles that are not finite as null.
std::string report_to_json(const Report& report);

// Exactly one Report with only whitespace around it; error texts carry line and column.
Result<Report, json::Error> report_from_json(std::string_view text);

// Reads `text` as report_from_json does, with the same errors, and says whether it is byte for
// byte what report_to_json gives for the Report it holds. No Report is built: each file is read
// and compared with its own written text, so a stored report of megabytes is checked without a
// copy of its size; such a report's files are checked in a few runs on threads at once.
Result<bool, json::Error> is_written_report_json(std::string_view text);

// Where the file records lie in a text that report_to_json wrote: where each record begins, and
// where the list's closing "]" stands. None when the text holds no file list as it writes one.
// Only the list's own marks are looked at, so any other text gives nonsense or none.
// `details`: where each record's details begin (the comma before its "factors"; the members
// before are what a table of the files shows), or empty when a record has none.
struct WrittenFiles {
  std::vector<std::size_t> starts;
  std::size_t end = 0;
  std::vector<std::size_t> details;
};
std::optional<WrittenFiles> written_files(std::string_view written);

// Object members come out in ascending byte order of their keys at every level.
json::Value report_to_value(const Report& report);

// An object or an array of the eleven fields; the error text carries no position.
Result<Report> report_from_value(const json::Value& value);

}  // namespace quarn::report
