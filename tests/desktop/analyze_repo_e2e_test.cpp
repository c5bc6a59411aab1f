// analyze_repo through the headless shell with the real engine and the real scan history.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "analyzer/git_ptr.h"
#include "analyzer/ignore_rules.h"
#include "context/application_context.h"
#include "desktop/dispatcher.h"
#include "desktop/history_store.h"
#include "dispatcher_harness.h"
#include "git/git_fixture.h"
#include "report/json_report.h"
#include "shell_headless/headless_app.h"

namespace quarn::desktop {
namespace {

namespace fs = std::filesystem;

// The Git library's first set-up gives the thread that runs it state of its own (the TLS
// library's error queue). On a pool thread that is still ending when the test program ends, the
// leak check would find that state half released; set up once on the main thread, it stays with
// a thread that lives to the end.
class GitLibraryOnTheMainThread final : public ::testing::Environment {
  std::optional<analyzer::GitLibrary> library_;

 public:
  void SetUp() override { library_.emplace(); }
};
[[maybe_unused]] ::testing::Environment* const kGitLibrary =
    ::testing::AddGlobalTestEnvironment(new GitLibraryOnTheMainThread);

// A headless app running its loop on a thread of its own, with the real dispatcher.
class RunningApp {
 public:
  explicit RunningApp(fs::path data_dir) {
    shell_headless::HeadlessOptions options;
    options.data_dir = std::move(data_dir);
    shell_headless::HeadlessBuilder builder(std::move(options));
    builder.set_command_handler(
        make_dispatcher(DesktopServices{std::make_shared<Runtime>(), account, engine_jobs()}));
    app_ = std::move(builder.build_headless(app_context::create_application_context({}))).value();
    loop_ = std::thread([this] { exit_code_ = app_->run(); });
  }
  ~RunningApp() {
    app_->close();
    loop_.join();
  }

  shell::Answer call(std::string name, std::string_view args) {
    auto future = app_->invoke(std::move(name), json::parse(args).value());
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
  }
  shell_headless::HeadlessApp& app() { return *app_; }

  std::shared_ptr<test::RecordingAccount> account = std::make_shared<test::RecordingAccount>();

 private:
  std::unique_ptr<shell_headless::HeadlessApp> app_;
  std::thread loop_;
  int exit_code_ = -1;
};

void make_history(quarn::test::GitFixture& repo) {
  repo.write("src/core.cpp", "int f(int a) {\n  if (a) return 1;\n  return 0;\n}\n");
  repo.write("README.md", "hello\n");
  repo.commit("start", 1'600'000'000);
  repo.write("src/core.cpp", "int f(int a) {\n  if (a > 1) return 2;\n  return 0;\n}\n");
  repo.commit("fix crash in f", 1'600'086'400);
  repo.write("src/util.cpp", "int g() { return 3; }\n");
  repo.commit("add util", 1'600'172'800);
}

std::string arg_path(const fs::path& p) { return R"({"path": ")" + p.string() + "\"}"; }

TEST(AnalyzeRepoEndToEnd, EmitsProgressSavesTheScanAndAnswersTheReport) {
  test::TempFolder data;
  quarn::test::GitFixture repo;
  make_history(repo);
  RunningApp running(data.path());

  shell::Answer answer = running.call("analyze_repo", arg_path(repo.path() / "src"));
  ASSERT_TRUE(answer.ok) << answer.text;

  auto index = read_index(*running.app().handle());
  ASSERT_TRUE(index.ok());
  ASSERT_EQ(index->size(), 1u);
  const report::ScanEntry& entry = index->front();
  // The upload's outcome follows the progress, before the answer.
  std::vector<shell_headless::RecordedEvent> events = running.app().events();
  std::vector<shell_headless::RecordedEvent> expected{
      {"analysis-progress", R"({"phase":"commits","current":0,"total":0})"},
      {"analysis-progress", R"({"phase":"files","current":0,"total":3})"},
      {"analysis-progress", R"({"phase":"scoring","current":0,"total":0})"},
      {"scan-upload", R"({"id":")" + entry.id + R"(","outcome":"uploaded","reason":null})"},
  };
  EXPECT_EQ(events, expected);
  EXPECT_EQ(entry.repo_path, repo.path().string());
  EXPECT_EQ(entry.analyzed_commits, 3u);
  EXPECT_TRUE(entry.code_only);
  auto stored = load_scan(*running.app().handle(), entry.id);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(answer.text, report::report_to_json(*stored));

  ASSERT_EQ(running.account->uploads.load(), 1);
  EXPECT_EQ(*running.account->last_entry, entry);
}

// What the analysis leaves out reaches the page as an event and standard error as a line (the
// command mode prints both), before the progress; the Report counts the rules it used.
TEST(AnalyzeRepoEndToEnd, IgnoreRulesLeftOutAreToldInAnEventAndOnStandardError) {
  test::TempFolder data;
  quarn::test::GitFixture repo;
  make_history(repo);
  repo.write_untracked(".quarnignore",
                       "src/util.cpp\n" + std::string(analyzer::kIgnoreRulesBudget, 'x') + "\n");
  RunningApp running(data.path());

  testing::internal::CaptureStderr();
  shell::Answer answer = running.call("analyze_repo", arg_path(repo.path()));
  const std::string printed = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(answer.ok) << answer.text;
  const std::string message =
      "1 of the 2 rules in .quarnignore was left out: together the rules may hold at most 512 KiB "
      "of patterns. The analysis used the other 1.";
  EXPECT_EQ(printed, message + "\n");
  const std::vector<shell_headless::RecordedEvent> events = running.app().events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), (shell_headless::RecordedEvent{"analysis-warning",
                                                           R"({"message":")" + message + "\"}"}));
  EXPECT_EQ(events.size(), 5u);  // and the three of the progress and the upload's
  EXPECT_EQ(events.back().name, "scan-upload");
  EXPECT_NE(answer.text.find(R"("ignoreRules":1,)"), std::string::npos);
  EXPECT_EQ(answer.text.find("src/util.cpp"), std::string::npos);
}

TEST(AnalyzeRepoEndToEnd, AnUnwritableHistoryIsOnlyPrinted) {
  test::TempFolder temp;
  quarn::test::GitFixture repo;
  make_history(repo);
  fs::path data = temp.path() / "data-is-a-file";
  test::write_file(data, "");
  RunningApp running(data);

  testing::internal::CaptureStderr();
  shell::Answer answer = running.call("analyze_repo", arg_path(repo.path()));
  std::string printed = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_NE(answer.text.find(R"("analyzedCommits":3)"), std::string::npos);
  EXPECT_EQ(printed, "could not save scan to history: Could not create '" +
                         (data / "history").string() + "': Not a directory\n");
  EXPECT_EQ(running.account->uploads.load(), 0);
}

TEST(AnalyzeRepoEndToEnd, EngineErrorsReachThePageAndStoreNothing) {
  test::TempFolder data;
  test::TempFolder not_a_repo;
  RunningApp running(data.path());

  shell::Answer answer = running.call("analyze_repo", arg_path(not_a_repo.path()));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text.rfind("No Git repository at '" + not_a_repo.path().string() + "': ", 0), 0u)
      << answer.text;
  EXPECT_TRUE(read_index(*running.app().handle())->empty());
  EXPECT_EQ(running.account->uploads.load(), 0);

  shell::Answer structure =
      running.call("analyze_structure",
                   R"({"repoPath": ")" + not_a_repo.path().string() + R"(", "file": "a.cpp"})");
  EXPECT_FALSE(structure.ok);
  EXPECT_EQ(structure.text.rfind("No Git repository at '", 0), 0u) << structure.text;
}

// Texts the analysis could not take as they are: the path must be refused before anything is
// analysed or stored, and what is stored already stays readable.
TEST(AnalyzeRepoEndToEnd, PathsThatCannotBeTakenAsTheyAreAreRefusedBeforeAnythingIsSaved) {
  test::TempFolder data;
  test::TempFolder folders;
  quarn::test::GitFixture repo;
  make_history(repo);
  RunningApp running(data.path());
  ASSERT_TRUE(running.call("analyze_repo", arg_path(repo.path())).ok);
  auto stored = read_index(*running.app().handle());
  ASSERT_EQ(stored->size(), 1u);

  // A NUL byte would cut the path short, to the repository in front of it.
  const std::string cut = repo.path().string() + std::string("\0x", 2);
  const std::string nul = "No Git repository at '" + cut + "': the path holds a NUL byte";
  shell::Answer answer =
      running.call("analyze_repo", R"({"path": ")" + repo.path().string() + R"(\u0000x"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, nul);
  shell::Answer structure =
      running.call("analyze_structure", R"({"repoPath": ")" + repo.path().string() +
                                            R"(\u0000x", "file": "src/core.cpp"})");
  EXPECT_FALSE(structure.ok);
  EXPECT_EQ(structure.text, nul);

  // A work tree whose folder name is not UTF-8, reached through a link whose name is.
  const fs::path latin1 = folders.path() / "caf\xE9";
  fs::copy(repo.path(), latin1, fs::copy_options::recursive);
  fs::create_directory_symlink(latin1, folders.path() / "link");
  answer = running.call("analyze_repo", arg_path(folders.path() / "link" / "src"));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "Repository folders whose path is not valid UTF-8 are not supported: '" +
                             folders.path().string() + "/caf\xEF\xBF\xBD'");

  EXPECT_EQ(read_index(*running.app().handle()).value(), stored.value());
  EXPECT_EQ(test::file_names(data.path() / "history").size(), 2u);  // one scan and the index
  EXPECT_EQ(running.account->uploads.load(), 1);
}

}  // namespace
}  // namespace quarn::desktop
