#include "desktop/analysis_commands.h"

#include <exception>
#include <future>

#include "desktop/history_store.h"
#include "report/json_report.h"

namespace quarn::desktop {
namespace {

// The runtime's description of a job that did not end normally.
std::string failure_description(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::future_error& e) {
    return std::string("the job was cancelled: ") + e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "the job failed with an unknown error";
  }
}

// Waits for a blocking job; an escaped exception becomes "{prefix}{description}".
template <class T>
Result<T> await_job(std::future<Result<T>> job, std::string_view prefix) {
  try {
    return job.get();
  } catch (...) {
    return err(std::string(prefix) + failure_description(std::current_exception()));
  }
}

// Progress of the engine goes to the page as "analysis-progress" events.
class HandleProgress final : public analyzer::ProgressEmitter {
 public:
  explicit HandleProgress(shell::AppHandle& app) : app_(app) {}
  void emit_progress(const report::AnalysisProgress& progress) override {
    app_.emit("analysis-progress", report::progress_to_json(progress));
  }

 private:
  shell::AppHandle& app_;
};

}  // namespace

AnalysisJobs engine_jobs(const Clock& clock) {
  AnalysisJobs jobs;
  jobs.repo = [&clock](const std::string& path, const report::AnalysisOptions& options,
                       std::shared_ptr<shell::AppHandle> app) {
    HandleProgress progress(*app);
    analyzer::ScanSaver saver = [&app, &clock](const report::Report& report, bool code_only) {
      return save_scan(*app, report, code_only, clock);
    };
    return analyzer::analyze_repo_job(path, options, progress, options.code_only, saver);
  };
  jobs.structure = [](const std::string& repo_path, const std::string& file) {
    return analyzer::analyze_structure_job(repo_path, file);
  };
  return jobs;
}

Result<std::string> analyze_repo(Runtime& runtime, const AnalysisJobs& jobs,
                                 AccountCommands& account,
                                 const std::shared_ptr<shell::AppHandle>& app,
                                 const std::string& path, const report::AnalysisOptions& options) {
  auto done = await_job(runtime.blocking.submit([job = jobs.repo, app, path, options] {
    return job(path, options, app);
  }),
                        "Analysis aborted: ");
  if (!done) return err(std::move(done).error());
  // The upload follows only a successful save and ends before the reply, whatever its outcome,
  // which the page and the command mode learn from an event of its own.
  if (done->scan) {
    ScanUpload upload = account.upload_scan(*app, *done->scan, done->report);
    app->emit("scan-upload", scan_upload_to_json(done->scan->id, upload));
  }
  return report::report_to_json(done->report);
}

Result<std::string> analyze_structure(Runtime& runtime, const AnalysisJobs& jobs,
                                      const std::string& repo_path, const std::string& file) {
  auto done = await_job(runtime.blocking.submit([job = jobs.structure, repo_path, file] {
    return job(repo_path, file);
  }),
                        "Structure analysis aborted: ");
  if (!done) return err(std::move(done).error());
  return report::structure_report_to_json(*done);
}

}  // namespace quarn::desktop
