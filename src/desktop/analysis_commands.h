#pragma once
// The two commands that run the analysis engine: analyze_repo (analysis, save, upload, reply)
// and analyze_structure. Both are called on an async worker and move the engine's work onto the
// runtime's blocking pool.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "analyzer/driver.h"
#include "common/result.h"
#include "desktop/account_commands.h"
#include "desktop/task_pool.h"
#include "report/analysis_records.h"
#include "report/command_records.h"
#include "report/scan_index.h"
#include "report/structure_records.h"
#include "shell/app_handle.h"

namespace quarn::desktop {

// What the blocking job of analyze_repo ends with: the Report, and its history entry when the
// save succeeded.
using analyzer::RepoJobResult;

// The blocking jobs, replaceable in tests.
struct AnalysisJobs {
  // Runs the analysis (emitting progress through the handle) and saves the scan; a save failure
  // is printed by the job and leaves `scan` empty.
  std::function<Result<RepoJobResult>(const std::string& path, const report::AnalysisOptions&,
                                      std::shared_ptr<shell::AppHandle> app)>
      repo;
  std::function<Result<report::StructureReport>(const std::string& repo_path,
                                                const std::string& file)>
      structure;
};

// The engine's jobs, saving into the scan history with ids from `clock`.
AnalysisJobs engine_jobs(const Clock& clock = system_clock());

// The Report as JSON text, or the text the page shows.
Result<std::string> analyze_repo(Runtime& runtime, const AnalysisJobs& jobs,
                                 AccountCommands& account,
                                 const std::shared_ptr<shell::AppHandle>& app,
                                 const std::string& path, const report::AnalysisOptions& options);
// The StructureReport as JSON text, or the text the page shows.
Result<std::string> analyze_structure(Runtime& runtime, const AnalysisJobs& jobs,
                                      const std::string& repo_path, const std::string& file);

}  // namespace quarn::desktop
