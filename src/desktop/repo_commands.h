#pragma once
// The two command bodies that live in the dispatcher itself.
#include <string>

#include "common/result.h"
#include "report/analysis_records.h"

namespace quarn::desktop {

// Whether a Git repository is found at `path` or above it and opens.
bool is_git_repo(const std::string& path);

// Writes the Markdown document of `report` to `path` (created or replaced; missing folders are
// not created). Error: "Could not write '{path}': {system text}".
Status save_markdown_report(const report::Report& report, const std::string& path);

}  // namespace quarn::desktop
