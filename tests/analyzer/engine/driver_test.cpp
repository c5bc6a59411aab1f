/*
 * Runs whole analyses on small repositories built on disk and compares what comes back: a report,
 * an error sentence or a list of progress events. Most tests go through analyze(), which pins the
 * clock and the thread count so that results can be compared exactly; the job functions are called
 * directly where their own handling of errors or of saving matters. Each test builds its own
 * fixtures, and wording that belongs to libgit2 is mostly asked of the library at run time and
 * then expected inside the analyzer's message.
 */
#include "analyzer/driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "analyzer/git_ptr.h"
#include "git/git_fixture.h"
#include "report/json_report.h"
#include "sample_repo.h"
#include "temp/temp_folder.h"

namespace quarn::analyzer {
namespace {

using quarn::test::GitFixture;
using report::AnalysisProgress;

// In seconds, the unit of commit times and of analyze()'s `now`.
constexpr int64_t kDay = 86400;

// Keeps a copy of every event in order of arrival, so a test can compare the whole sequence at
// once. It takes no lock, so calls to it must not overlap.
struct Recorder final : ProgressEmitter {
  std::vector<AnalysisProgress> events;
  void emit_progress(const AnalysisProgress& p) override { events.push_back(p); }
};

// `now` is in seconds. Without an emitter the events go to a local NoProgress, since run_analysis
// takes a reference and needs some object there.
Result<report::Report> analyze(const std::string& path, int64_t now,
                               report::AnalysisOptions options = {}, unsigned threads = 2,
                               ProgressEmitter* emitter = nullptr) {
  // The clock counts milliseconds: a `now` of 3000 becomes 3,000,000.
  FixedClock clock(now * 1000);
  AnalysisSettings settings;
  // Settings hold only a pointer, so the clock has to live until run_analysis returns.
  settings.clock = &clock;
  settings.threads = threads;
  NoProgress quiet;
  return run_analysis(path, options, emitter ? *emitter : quiet, settings);
}

// Binary mode keeps line ends as stored, which a byte for byte comparison needs. A file that
// cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RunAnalysis, RefusesWhatCannotBeAnalysed) {
  quarn::test::TempFolder not_a_repo("quarn-no-repo");
  const std::string outside = not_a_repo.path().string();
  // Declared outside the block so that the text outlives the library handle that produced it.
  std::string libgit2_message;
  {
    GitLibrary library;
    git_buf buf = GIT_BUF_INIT;
    // Discovery climbs through the parent folders, across file systems too because of the 1, so
    // this holds only while no folder above the temporary one is a repository.
    ASSERT_LT(git_repository_discover(&buf, outside.c_str(), 1, nullptr), 0);
    libgit2_message = git_error_text();
  }
  auto missing = analyze(outside, 0);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No Git repository at '" + outside + "': " + libgit2_message);

  GitFixture bare(GitFixture::Layout::bare);
  auto bare_result = analyze(bare.path().string(), 0);
  ASSERT_FALSE(bare_result.ok());
  EXPECT_EQ(bare_result.error(), "Bare repositories are not supported.");

  GitFixture empty;
  auto empty_result = analyze(empty.path().string(), 0);
  ASSERT_FALSE(empty_result.ok());
  EXPECT_EQ(empty_result.error(), "This repository has no commits yet.");
  // The structure split says the same, not the library's words for a missing reference.
  auto empty_split = analyze_structure_job(empty.path().string(), "src/a.c");
  ASSERT_FALSE(empty_split.ok());
  EXPECT_EQ(empty_split.error(), "This repository has no commits yet.");

  // A branch that is there but cannot be read is named after the same sentence.
  GitFixture broken;
  broken.write("a.c", "int a;\n");
  broken.commit("one", 1000);
  // Replaces the commit id in the loose reference while HEAD still names the branch. The temporary
  // stream closes at the end of the statement, so the text is on disk before the analysis reads
  // it.
  std::ofstream(broken.path() / ".git/refs/heads/main") << "not an id\n";
  auto broken_result = analyze(broken.path().string(), 0);
  ASSERT_FALSE(broken_result.ok());
  EXPECT_EQ(broken_result.error(),
            "This repository has no commits yet. The branch reference refs/heads/main is there "
            "but unreadable: corrupted loose reference file: refs/heads/main");

  auto structure = analyze_structure_job(outside, "src/a.c");
  ASSERT_FALSE(structure.ok());
  // rfind with position 0 tests for a prefix; the library's words after it are left open here.
  EXPECT_EQ(structure.error().rfind("No Git repository at '" + outside + "': ", 0), 0u);
}

// The library refuses a repository of another user with words about its safe.directory
// setting; the message keeps them and says what they mean. Whether any setting exists changes
// the library's words and error code, so both are tried, with the library's configuration
// files looked for in a folder of the test's own.
TEST(RunAnalysis, RepositoryOfAnotherUserIsRefusedSayingWhose) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a repository to another user needs root";
  GitLibrary library;  // keeps the search paths set below for the whole test
  GitFixture config_home;
  // The library looks for its configuration files in these folders.
  const int levels[] = {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL,
                        GIT_CONFIG_LEVEL_PROGRAMDATA};
  // Resets the paths in its destructor because a failing ASSERT leaves the test early. Being
  // declared after `library` and `config_home`, it is destroyed before them, while the library is
  // still up and the folder still there. A null path restores the library's default.
  struct SearchPaths {
    const int (&levels)[4];
    SearchPaths(const int (&l)[4], const std::string& folder) : levels(l) {
      for (int level : levels) git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, folder.c_str());
    }
    ~SearchPaths() {
      for (int level : levels) git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, nullptr);
    }
  } paths(levels, config_home.path().string());

  GitFixture repo;
  repo.write("a.c", "int a;\n");
  repo.commit("one", 1000);
  const std::string dir = repo.path().string();
  ASSERT_EQ(std::system(("chown -R 65534:65534 '" + dir + "'").c_str()), 0);
  struct Case {
    const char* name;
    std::string global_config;
  } cases[] = {
      {"no safe.directory setting", ""},
      {"one naming another folder", "[safe]\n\tdirectory = /somewhere/else\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening the stream truncates the file, so each case replaces the previous setting instead of
    // adding to it.
    std::ofstream(config_home.path() / ".gitconfig") << c.global_config;
    std::string library_message;
    {
      git_repository* raw = nullptr;
      ASSERT_LT(git_repository_open(&raw, dir.c_str()), 0);
      // Read anew in each case, since the expected sentence embeds whatever the library says under
      // that configuration.
      library_message = git_error_text();
    }
    auto refused = analyze(dir, 0);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "No Git repository at '" + dir + "': " + library_message +
                                   " (the repository belongs to another user: add its folder to "
                                   "git's safe.directory setting to analyse it)");
  }

  // Named by the setting, it is analysed.
  std::ofstream(config_home.path() / ".gitconfig") << "[safe]\n\tdirectory = " << dir << "\n";
  EXPECT_TRUE(analyze(dir, 0).ok());
  // EXPECT above does not end the test, so the ownership is given back even when that check fails.
  ASSERT_EQ(std::system(("chown -R 0:0 '" + dir + "'").c_str()), 0);
}

TEST(RunAnalysis, SubfolderAnalysesTheWholeRepository) {
  GitFixture repo;
  repo.write("src/deep/a.c", "int a;\n");
  repo.write("src/b.c", "int b;\n");
  repo.commit("one", 1000);
  repo.write("src/deep/a.c", "int a = 1;\n");
  repo.write("src/b.c", "int b = 1;\n");
  repo.commit("two", 2000);

  Recorder events;
  report::AnalysisOptions options;
  options.code_only = false;
  // A nested folder with a trailing slash: the report must still name the root and hold src/b.c,
  // which lies outside src/deep.
  auto report = analyze((repo.path() / "src/deep").string() + "/", 3000, options, 1, &events);
  ASSERT_TRUE(report.ok()) << report.error();
  // The report's path carries no trailing slash, so any on the fixture's path is cut before
  // comparing.
  std::string root = repo.path().string();
  while (!root.empty() && root.back() == '/') root.pop_back();
  EXPECT_EQ(report->repo_path, root);
  EXPECT_EQ(report->files.size(), 2u);
  EXPECT_EQ(report->ignore_rules, 0u);
  EXPECT_EQ(report->duration_ms, 0u);  // the fixed clock stands still
  // Two commits are too few for an intermediate "commits" event; the 2 in "files" counts the two
  // paths.
  EXPECT_EQ(events.events,
            (std::vector<AnalysisProgress>{{"commits", 0, 0}, {"files", 0, 2}, {"scoring", 0, 0}}));
}

TEST(RunAnalysis, ProgressEventsInOrder) {
  GitFixture repo;
  repo.write("a.c", "x\n");
  repo.commit("first", 1000);
  repo.write("gone.c", "x\n");
  // Adds 599 commits at times 1001 to 1599. The first brings in gone.c and the rest change no
  // file, so the history grows long while the path count stays at two.
  for (int i = 1; i < 600; ++i) repo.commit("c", 1000 + i);
  repo.remove("gone.c");
  repo.commit("last", 2000);
  Recorder events;
  auto report = analyze(repo.path().string(), 3000, {}, 4, &events);
  ASSERT_TRUE(report.ok()) << report.error();
  // 1 + 599 + 1 commits. Events come at 250 and 500; the next step, 750, lies beyond 601.
  EXPECT_EQ(report->analyzed_commits, 601u);
  // The paths include one that is gone at HEAD.
  EXPECT_EQ(events.events, (std::vector<AnalysisProgress>{{"commits", 0, 0},
                                                          {"commits", 250, 0},
                                                          {"commits", 500, 0},
                                                          {"files", 0, 2},
                                                          {"scoring", 0, 0}}));
}

TEST(AnalyzeRepoJob, StoresTheScanOrReportsTheFailure) {
  GitFixture repo;
  repo.write("a.c", "x\n");
  repo.commit("first", 1000);
  NoProgress quiet;
  report::AnalysisOptions options;
  options.code_only = false;
  // Starts as the opposite of the expected value, so the check below also shows that the callback
  // ran.
  bool saved_code_only = true;
  auto ok =
      analyze_repo_job(repo.path().string(), options, quiet, false,
                       [&](const report::Report& r, bool code_only) -> Result<report::ScanEntry> {
                         saved_code_only = code_only;
                         return report::make_scan_entry(r, "42", 7, code_only);
                       });
  ASSERT_TRUE(ok.ok());
  ASSERT_TRUE(ok->scan.has_value());
  EXPECT_EQ(ok->scan->id, "42");
  EXPECT_FALSE(saved_code_only);

  testing::internal::CaptureStderr();
  // A failed save does not fail the job: the report still comes back, `scan` stays empty and the
  // reason goes to standard error.
  auto unsaved = analyze_repo_job(repo.path().string(), options, quiet, true,
                                  [](const report::Report&, bool) -> Result<report::ScanEntry> {
                                    return err("Could not save scan: disk full");
                                  });
  // Fetched before the assertions, so that capturing has ended even if one of them leaves the
  // test.
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(unsaved.ok());
  EXPECT_FALSE(unsaved->scan.has_value());
  EXPECT_EQ(unsaved->report.analyzed_commits, 1u);
  // The job puts its own prefix before the callback's error, hence the repeated words.
  EXPECT_EQ(printed, "could not save scan to history: Could not save scan: disk full\n");

  bool called = false;
  // The missing folder would lie inside a valid repository, yet the job must fail instead of
  // falling back to the one around it, and must not call the save function.
  auto failed = analyze_repo_job((repo.path() / "missing-folder").string(), options, quiet, true,
                                 [&](const report::Report&, bool) -> Result<report::ScanEntry> {
                                   called = true;
                                   return err("unreachable");
                                 });
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(called);
}

// One whole analysis of the sample project against a fixed clock, compared byte for byte with
// the stored Report. Set QUARN_UPDATE_GOLDEN=1 to rewrite the stored file after a deliberate
// change, and review the difference.
TEST(RunAnalysis, SampleProjectMatchesGoldenReport) {
  GitFixture repo;
  const int64_t last = test::build_sample_repo(repo);
  // Counted from the newest commit, so ages in the report stay the same whenever the test runs.
  auto report = analyze(repo.path().string(), last + 30 * kDay, {}, 3);
  ASSERT_TRUE(report.ok()) << report.error();
  // The fixture's folder is specific to the run, so a constant takes its place before the report
  // becomes text.
  report->repo_path = "<repo>";
  const std::string actual = report::report_to_json(*report);
  const std::string golden_path = std::string(QUARN_ENGINE_GOLDEN_DIR) + "/sample_report.json";
  // Only the variable's presence counts: even 0 or an empty value rewrites the file. The
  // comparison below then reads back what was just written.
  if (std::getenv("QUARN_UPDATE_GOLDEN")) {
    std::ofstream(golden_path, std::ios::binary) << actual;
  }
  EXPECT_EQ(actual, read_file(golden_path));
}

TEST(RunAnalysis, SameReportWhateverTheThreadCount) {
  GitFixture repo;
  const int64_t last = test::build_sample_repo(repo);
  report::AnalysisOptions options;
  options.code_only = false;
  options.min_changes = 1;
  // Both runs share one repository and one `now`, leaving the thread count as the only difference;
  // repo_path needs no replacing here.
  auto one = analyze(repo.path().string(), last + kDay, options, 1);
  auto eight = analyze(repo.path().string(), last + kDay, options, 8);
  ASSERT_TRUE(one.ok() && eight.ok());
  EXPECT_GE(one->analyzed_commits, 64u);  // enough commits for the workers to share them
  EXPECT_EQ(report::report_to_json(*one), report::report_to_json(*eight));
}

}  // namespace
}  // namespace quarn::analyzer
