/*
 * Runs the repository and structure analysis commands through a harness whose jobs are replaced by
 * lambdas, and compares each answer: a success flag with either the report's JSON or an error
 * text. A repository job hands back its report and, if the scan was saved, the stored entry; that
 * entry decides whether an upload happens before the reply.
 */
#include "desktop/analysis_commands.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "desktop/history_store.h"
#include "dispatcher_harness.h"
#include "report/json_report.h"

namespace quarn::desktop {
namespace {

using test::DispatcherHarness;
using test::small_report;

TEST(AnalyzeRepo, AnalysesThenSavesThenUploadsThenReplies) {
  DispatcherHarness h;
  // The callbacks can run on other threads than the test body, so each push takes the lock.
  std::mutex mutex;
  std::vector<std::string> steps;
  auto step = [&](std::string s) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(s));
  };
  std::thread::id job_thread;
  report::Report report = small_report("/work/app", 2);
  h.repo = [&](const std::string&,
               const report::AnalysisOptions& options) -> Result<RepoJobResult> {
    job_thread = std::this_thread::get_id();
    step("analysis");
    auto entry = save_scan(*h.app, report, options.code_only);
    step("save");
    return RepoJobResult{report, entry.ok() ? std::optional(*entry) : std::nullopt};
  };
  h.account->on_upload = [&] {
    auto stored = read_index(*h.app);
    EXPECT_EQ(stored->size(), 1u);  // the scan is saved before it is uploaded
    step("upload");
  };

  auto r = h.call("analyze_repo", R"({"path": "/work/app", "options": {"codeOnly": false}})");
  // Recorded only once the call has returned, so an upload that came after the answer would break
  // the expected order.
  step("reply");
  EXPECT_EQ(steps, (std::vector<std::string>{"analysis", "save", "upload", "reply"}));
  EXPECT_EQ(r.answer, (shell::Answer{true, report::report_to_json(report)}));
  ASSERT_TRUE(h.account->last_entry.has_value());
  // The false from "codeOnly" in the request has travelled through the job's options and the saved
  // entry to the upload.
  EXPECT_FALSE(h.account->last_entry->code_only);
  // The job ran on the blocking pool, not on the worker that answered.
  EXPECT_NE(job_thread, r.answer_thread);
}

TEST(AnalyzeRepo, WithoutASavedScanRepliesWithoutUpload) {
  DispatcherHarness h;
  report::Report report = small_report("/work/app", 1);
  h.repo = [&](const std::string&, const report::AnalysisOptions&) -> Result<RepoJobResult> {
    return RepoJobResult{report, std::nullopt};
  };
  EXPECT_EQ(h.call("analyze_repo", R"({"path": "/work/app"})").answer,
            (shell::Answer{true, report::report_to_json(report)}));
  EXPECT_EQ(h.account->uploads.load(), 0);
}

TEST(AnalysisCommands, JobErrorsPassUnchangedAndEscapedFailuresAbort) {
  DispatcherHarness h;
  // The path picks the kind of failure: a returned error is answered word for word, while an
  // exception's text gets the command's own prefix, so "boom" becomes "Analysis aborted: boom".
  h.repo = [](const std::string& path, const report::AnalysisOptions&) -> Result<RepoJobResult> {
    if (path == "/throws") throw std::runtime_error("boom");
    return err("Bare repositories are not supported.");
  };
  h.structure = [](const std::string& repo, const std::string&) -> Result<report::StructureReport> {
    if (repo == "/throws") throw std::logic_error("split exploded");
    return err("No Git repository at '/nowhere': not found");
  };
  EXPECT_EQ(h.call("analyze_repo", R"({"path": "/bare"})").answer,
            (shell::Answer{false, "Bare repositories are not supported."}));
  EXPECT_EQ(h.call("analyze_repo", R"({"path": "/throws"})").answer,
            (shell::Answer{false, "Analysis aborted: boom"}));
  EXPECT_EQ(h.call("analyze_structure", R"({"repoPath": "/nowhere", "file": "a.cpp"})").answer,
            (shell::Answer{false, "No Git repository at '/nowhere': not found"}));
  EXPECT_EQ(h.call("analyze_structure", R"({"repoPath": "/throws", "file": "a.cpp"})").answer,
            (shell::Answer{false, "Structure analysis aborted: split exploded"}));
  EXPECT_EQ(h.account->uploads.load(), 0);
}

TEST(AnalysisCommands, StructureReportIsAnsweredAsJson) {
  DispatcherHarness h;
  report::StructureReport expected;
  expected.path = "src/big.cpp";
  expected.commits_analyzed = 12;
  expected.verdict = report::SplitVerdict::keep;
  h.structure = [&](const std::string&, const std::string&) -> Result<report::StructureReport> {
    return expected;
  };
  // Both sides use the same serializer, so this checks that the report arrives whole, not how its
  // JSON looks.
  EXPECT_EQ(h.call("analyze_structure", R"({"repoPath": "/r", "file": "src/big.cpp"})").answer,
            (shell::Answer{true, report::structure_report_to_json(expected)}));
}

}  // namespace
}  // namespace quarn::desktop
