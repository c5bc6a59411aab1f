#pragma once
// Judgements made from a repository-relative path alone ('/' separators, no leading '/',
// valid UTF-8). The rules compare the path after full Unicode lower-casing. Pure and
// thread-safe; callers that meet the same path often keep the answer.
#include <string>
#include <string_view>

#include "report/analysis_records.h"

namespace quarn::analyzer {

// Build output, dependency and cache folders, lock files, minified and type-declaration files,
// binary and media files: never part of the analysis.
bool is_generated_path(std::string_view path);

report::FileKind classify_file_kind(std::string_view path);

// The key that pairs a test file with the file it tests; empty for files paired with nothing.
std::string test_subject_key(std::string_view path);

}  // namespace quarn::analyzer
