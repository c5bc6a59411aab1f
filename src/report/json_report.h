#pragma once
// A Report as JSON: compact text (stored scan files, command replies), the generic value (the
// upload body), and reading back from text or from a parsed value.
#include <string>
#include <string_view>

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

// Object members come out in ascending byte order of their keys at every level.
json::Value report_to_value(const Report& report);

// An object or an array of the eleven fields; the error text carries no position.
Result<Report> report_from_value(const json::Value& value);

}  // namespace quarn::report
