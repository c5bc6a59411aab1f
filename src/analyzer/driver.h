#pragma once
// The entry of the analysis engine, and the two job bodies the desktop shell runs on its pool
// of blocking threads.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "analyzer/progress.h"
#include "common/clock.h"
#include "common/result.h"
#include "report/analysis_records.h"
#include "report/command_records.h"
#include "report/scan_index.h"
#include "report/structure_records.h"

namespace quarn::analyzer {

struct AnalysisSettings {
  const Clock* clock = &system_clock();  // wall clock for windows and ages, monotonic for timing
  unsigned threads = 0;                  // worker threads; 0: one per core
};

// Locates the repository around `path`, walks its history, measures HEAD and builds the ranked
// Report. Errors are the user-facing texts.
Result<report::Report> run_analysis(std::string_view path, const report::AnalysisOptions& options,
                                    ProgressEmitter& emitter,
                                    const AnalysisSettings& settings = {});

// Stores a finished Report in the scan history: the new entry, or an error text.
using ScanSaver =
    std::function<Result<report::ScanEntry>(const report::Report& report, bool code_only)>;

struct RepoJobResult {
  report::Report report;
  std::optional<report::ScanEntry> scan;  // absent when storing failed
};

// Runs the analysis and stores it; a failed save is printed to standard error only.
Result<RepoJobResult> analyze_repo_job(std::string path, report::AnalysisOptions options,
                                       ProgressEmitter& emitter, bool code_only,
                                       const ScanSaver& save_scan,
                                       const AnalysisSettings& settings = {});

// The structure split of one file of the repository around `repo_path`.
Result<report::StructureReport> analyze_structure_job(std::string repo_path, std::string file);

// The folder of the repository's work tree without trailing separators, or `fallback` when
// there is none.
std::string repo_path_of(const char* work_dir, std::string_view fallback);

}  // namespace quarn::analyzer
