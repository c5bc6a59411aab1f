#pragma once
// What to say when the options leave no commit to analyse. A report of no commits would be
// stored and uploaded as a scan in which every earlier hotspot looks resolved; the analysis
// ends with this sentence instead, as an empty repository's does.
#include <git2.h>

#include <string>

#include "report/command_records.h"

namespace quarn::analyzer {

// "No commits in the last 365 days; the newest is from 2024-10-18." (the date of HEAD's commit
// in its committer's time zone), or for maxCommits 0 that no commit is read.
std::string empty_window_text(git_repository* repo, const report::AnalysisOptions& options);

}  // namespace quarn::analyzer
