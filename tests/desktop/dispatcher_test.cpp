/*
 * Sends commands by name to the dispatcher and checks which names it takes, which thread answers,
 * how bad arguments are refused and what the commands return. Each test builds its own harness
 * with a temporary folder, a stub handle, fake analysis jobs and an account side that answers as
 * if offline, so tests share no state. Within a test the history, the job counters and the
 * recorded options carry over from call to call, so the order of calls matters there.
 */
#include "desktop/dispatcher.h"

#include <gtest/gtest.h>

#include <latch>

#include "desktop/history_store.h"
#include "dispatcher_harness.h"
#include "git/git_fixture.h"
#include "report/json_report.h"
#include "report/markdown.h"
#include "shell/command.h"

namespace quarn::desktop {
namespace {

namespace fs = std::filesystem;
using test::DispatcherHarness;

// The result is spliced unquoted into raw argument text, so the report arrives as a JSON object
// and not as a string.
std::string report_arg(const report::Report& report) {
  return json::to_json(report::report_to_value(report));
}

// Being handled only means that the name was matched: with `{}` as arguments, `load_scan` answers
// an argument error and still counts as handled. The refused names differ from real ones by case,
// by one character more or less, or by a trailing space.
TEST(Dispatcher, MatchesWholeNamesExactly) {
  DispatcherHarness h;
  for (std::string name :
       {"LOAD_SCAN", "load_scans", "", "load_sca", "Load_scan", "load_scan ", "is_git_rep",
        "save_markdown_report_", "auth", "xxxxxxxxxxxxxxxxxxxxxxxxx"}) {
    EXPECT_FALSE(h.call(name, "{}").handled) << '"' << name << '"';
  }
  for (std::string name : {"is_git_repo", "list_scans", "load_scan", "delete_scan", "clear_scans",
                           "save_markdown_report", "analyze_repo", "analyze_structure",
                           "auth_status", "auth_begin_login", "auth_poll", "auth_current_user",
                           "auth_logout", "sync_scans", "check_for_update", "install_update"}) {
    EXPECT_TRUE(h.call(name, "{}").handled) << name;
  }
}

TEST(Dispatcher, SynchronousCommandsAnswerBeforeReturningAsynchronousOnesFromATask) {
  DispatcherHarness h;
  for (const char* name : {"is_git_repo", "list_scans"}) {
    auto r = h.call(name, R"({"path": "/"})");
    EXPECT_TRUE(r.answered_before_return) << name;
    EXPECT_EQ(r.answer_thread, std::this_thread::get_id()) << name;
  }
  // Removals may wait for another process's change of the history: never on the window's thread.
  for (const char* name : {"delete_scan", "clear_scans"}) {
    // Nothing was saved in this harness, so this also shows that deleting an unknown id succeeds.
    auto r = h.call(name, R"({"id": "1"})");
    EXPECT_TRUE(r.answer.ok) << name << ": " << r.answer.text;
    EXPECT_NE(r.answer_thread, std::this_thread::get_id()) << name;
  }

  // The job waits until the dispatcher has returned and the test has looked.
  std::latch release(1);
  h.repo = [&](const std::string& path, const report::AnalysisOptions&) -> Result<RepoJobResult> {
    release.wait();
    return RepoJobResult{test::small_report(path, 0), std::nullopt};
  };
  test::PendingCall pending = h.start("analyze_repo", R"({"path": "/r"})");
  EXPECT_TRUE(pending.result.handled);
  EXPECT_FALSE(pending.result.answered_before_return);
  // Must come before wait(), or the job would stay blocked until the 20 s limit. The checks above
  // are EXPECT and not ASSERT, so a failure there still gets here and the job is not left waiting
  // on a latch that goes out of scope.
  release.count_down();
  auto r = pending.wait();
  EXPECT_NE(r.answer_thread, std::this_thread::get_id());
  EXPECT_TRUE(r.answer.ok);

  EXPECT_NE(h.call("auth_status", "{}").answer_thread, std::this_thread::get_id());
}

TEST(Dispatcher, UnreadableArgumentsAnswerTheArgumentErrorAndRunNoBody) {
  DispatcherHarness h;
  std::string report = report_arg(test::small_report("/r", 1));
  fs::path target = h.temp.path() / "out.md";
  struct Case {
    const char* command;
    std::string args;
    const char* key;
  };
  // The cases cover an absent key, a null, a wrong type, a key in the wrong case (`ID`) and an
  // object that is not a valid record. Where several arguments are given, `key` names the one the
  // error must blame.
  const Case cases[] = {
      {"is_git_repo", "{}", "path"},
      {"is_git_repo", R"({"path": null})", "path"},
      {"load_scan", "{}", "id"},
      {"load_scan", R"({"id": 42})", "id"},
      {"load_scan", R"({"ID": "42"})", "id"},
      {"delete_scan", R"({"id": ["1"]})", "id"},
      {"save_markdown_report", R"({"path": ")" + target.string() + "\"}", "report"},
      {"save_markdown_report", R"({"report": {}, "path": ")" + target.string() + "\"}", "report"},
      {"save_markdown_report", R"({"report": 7, "path": ")" + target.string() + "\"}", "report"},
      {"save_markdown_report", R"({"report": )" + report + "}", "path"},
      {"save_markdown_report", R"({"report": )" + report + R"(, "path": true})", "path"},
      {"analyze_repo", "{}", "path"},
      {"analyze_repo", R"({"path": 1, "options": null})", "path"},
      {"analyze_repo", R"({"path": "/r", "options": {"topN": -5}})", "options"},
      {"analyze_repo", R"({"path": "/r", "options": "fast"})", "options"},
      {"analyze_structure", R"({"file": "a.cpp"})", "repoPath"},
      {"analyze_structure", R"({"repoPath": "/r"})", "file"},
      {"auth_poll", "{}", "state"},
      {"auth_poll", R"({"state": 5})", "state"},
  };
  for (const Case& c : cases) {
    auto r = h.call(c.command, c.args);
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    ASSERT_TRUE(r.handled);
    EXPECT_FALSE(r.answer.ok);
    // The empty last argument leaves the detailed reason out, so only the start of the message,
    // with the command and the key, is pinned. Searching backwards from position 0 can match only
    // at the start, which makes this a starts-with test.
    std::string prefix = shell::argument_error_text(c.command, c.key, "");
    EXPECT_EQ(r.answer.text.rfind(prefix, 0), 0u) << r.answer.text;
  }
  // The totals cover the whole table: a single case that got past its arguments to a job or to the
  // data folder would raise one of them.
  EXPECT_EQ(h.repo_jobs.load(), 0);
  EXPECT_EQ(h.structure_jobs.load(), 0);
  EXPECT_EQ(h.app->data_dir_requests.load(), 0);  // no history operation began
  EXPECT_FALSE(fs::exists(target));
}

// The arguments object is a generic value, where a repeated key keeps its last value; the records
// inside it are read as records, which refuse a key given twice at any depth.
TEST(Dispatcher, ARecordArgumentWithAKeyGivenTwiceIsRefused) {
  DispatcherHarness h;
  const std::string report = report_arg(test::small_report("/work/app", 2));
  const fs::path target = h.temp.path() / "out.md";
  const std::string path = R"(, "path": ")" + target.string() + "\"}";
  // Inserts `extra` in front of the first `"first_key":`. Putting another `repoPath` before
  // `analyzedCommits` doubles a top-level key, while `"critical":0,` before `critical` doubles one
  // deeper down. The colon in the search keeps it to keys, passing over a value such as
  // "critical". `text` is a copy, so `report` stays intact for the valid call at the end. A key
  // that is not found would make insert() throw.
  auto twice = [](std::string text, const std::string& first_key, const std::string& extra) {
    return text.insert(text.find("\"" + first_key + "\":"), extra);
  };
  struct Case {
    const char* command;
    std::string args;
    std::string answer;
  };
  const Case cases[] = {
      {"save_markdown_report",
       R"({"report": )" + twice(report, "analyzedCommits", R"("repoPath":"/elsewhere",)") + path,
       "command `save_markdown_report`: argument `report` is not a Report: duplicate field "
       "`repoPath`"},
      {"save_markdown_report",
       R"({"report": )" + twice(report, "critical", R"("critical":0,)") + path,
       "command `save_markdown_report`: argument `report` is not a Report: duplicate field "
       "`critical`"},
      {"analyze_repo", R"({"path": "/r", "options": {"topN": 5, "topN": 500}})",
       "command `analyze_repo`: argument `options` is not valid analysis options: `topN` is "
       "given twice"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h.call(c.command, c.args).answer, (shell::Answer{false, c.answer})) << c.args;
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(h.repo_jobs.load(), 0);

  // The arguments object itself keeps the last of a repeated key, as any generic value does.
  EXPECT_TRUE(h.call("analyze_repo", R"({"path": "/x", "path": "/r"})").answer.ok);
  // The same report without the doubled key is accepted, so the refusals above came from the
  // repeat alone. This call creates the target and therefore has to follow the check that it does
  // not exist.
  EXPECT_TRUE(h.call("save_markdown_report", R"({"report": )" + report + path).answer.ok);
  EXPECT_EQ(test::read_file(target),
            report::render_markdown_report(test::small_report("/work/app", 2)));
}

TEST(Dispatcher, ExtraKeysAreIgnoredAndAbsentOptionsTakeTheDefaults) {
  DispatcherHarness h;
  // The answer comes from looking up the id in an empty history, which shows that the extra key
  // `x` caused no argument error.
  EXPECT_EQ(h.call("load_scan", R"({"id": "1", "x": true})").answer,
            (shell::Answer{false, "This scan is no longer stored."}));

  for (const char* args : {R"({"path": "/r"})", R"({"path": "/r", "options": null})",
                           R"({"path": "/r", "options": {"codeOnly": false}, "extra": [1]})"}) {
    EXPECT_TRUE(h.call("analyze_repo", args).answer.ok) << args;
  }
  // Stops the test before the indexing below if a job did not run. Reading without the harness
  // mutex works because every call was waited for, and a job records its options before it
  // answers.
  ASSERT_EQ(h.seen_options.size(), 3u);
  report::AnalysisOptions defaults;
  EXPECT_EQ(h.seen_options[0], defaults);
  EXPECT_EQ(h.seen_options[1], defaults);
  report::AnalysisOptions code_too = defaults;
  code_too.code_only = false;
  EXPECT_EQ(h.seen_options[2], code_too);
}

TEST(Dispatcher, IsGitRepoFindsRepositoriesUpwardsAndNeverFails) {
  DispatcherHarness h;
  quarn::test::GitFixture repo;
  repo.write("src/deep/a.txt", "a");
  repo.commit("first", 1'600'000'000);
  quarn::test::GitFixture bare(quarn::test::GitFixture::Layout::bare);
  quarn::test::GitFixture empty;

  struct Case {
    std::string path;
    const char* answer;
  };
  // A repository without commits still counts, and so does a bare one. The temporary folder gives
  // "false" only if no folder above it is a repository, because the search goes upwards. In the
  // last case the explicit length 3 keeps the NUL byte in the string; a path cut there would name
  // the repository itself and give "true".
  const Case cases[] = {
      {repo.path().string(), "true"},
      {(repo.path() / "src" / "deep").string(), "true"},
      {bare.path().string(), "true"},
      {empty.path().string(), "true"},
      {h.temp.path().string(), "false"},
      {(h.temp.path() / "does-not-exist").string(), "false"},
      {"", "false"},
      {repo.path().string() + std::string("\0/x", 3), "false"},
  };
  for (const Case& c : cases) {
    // Built as a value and not as JSON text, so the NUL byte needs no escaping.
    json::Object args;
    args.set("path", c.path);
    EXPECT_EQ(h.call_value("is_git_repo", json::Value(args)).answer,
              (shell::Answer{true, c.answer}))
        << c.path;
  }
}

TEST(Dispatcher, SaveMarkdownReportWritesTheRenderedDocument) {
  DispatcherHarness h;
  report::Report report = test::small_report("/work/app", 3);
  fs::path target = h.temp.path() / "report.md";
  test::write_file(target, std::string(100000, 'x'));  // an existing, longer file is replaced

  auto call = [&](const fs::path& path) {
    return h.call("save_markdown_report",
                  R"({"report": )" + report_arg(report) + R"(, "path": ")" + path.string() + "\"}");
  };
  EXPECT_EQ(call(target).answer, (shell::Answer{true, "null"}));
  EXPECT_EQ(test::read_file(target), report::render_markdown_report(report));

  fs::path missing = h.temp.path() / "no-such-folder" / "report.md";
  // The parent folder is not created on the way: the call fails with the system's reason.
  EXPECT_EQ(call(missing).answer, (shell::Answer{false, "Could not write '" + missing.string() +
                                                            "': No such file or directory"}));
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST(Dispatcher, HistoryCommandsAnswerTheStoresResults) {
  DispatcherHarness h;
  EXPECT_EQ(h.call("list_scans", "{}").answer, (shell::Answer{true, "[]"}));
  FixedClock clock(1'950'000'000'000);
  report::Report report = test::small_report("/work/app", 2);
  // Saved directly through the handle the dispatcher also receives, so the commands below read the
  // same data folder.
  auto entry = save_scan(*h.app, report, true, clock);
  ASSERT_TRUE(entry.ok());

  EXPECT_EQ(h.call("list_scans", "{}").answer,
            (shell::Answer{true, "[" + report::scan_entry_to_json(*entry) + "]"}));
  // The stored report says where its files lie, so that the window can hand it over in parts
  // holding whole files.
  const std::string stored = report::report_to_json(report);
  // The offsets are computed on text expected to equal the stored report byte for byte, so they
  // can be compared with the layout in the answer.
  const auto files = report::written_files(stored);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->starts.size(), 2u);
  EXPECT_EQ(
      h.call("load_scan", R"({"id": ")" + entry->id + "\"}").answer,
      (shell::Answer{true, stored, shell::ListLayout{files->starts, files->end, files->details}}));
  EXPECT_EQ(files->details.size(), 2u);
  EXPECT_EQ(h.call("delete_scan", R"({"id": ")" + entry->id + "\"}").answer,
            (shell::Answer{true, "null"}));
  EXPECT_EQ(h.call("clear_scans", "{}").answer, (shell::Answer{true, "null"}));
  EXPECT_EQ(h.call("list_scans", "{}").answer, (shell::Answer{true, "[]"}));

  // Set last, since every later request for the data folder fails with it. One command answers on
  // the calling thread and the other from a task, so the error is checked on both paths.
  h.app->data_dir_error = "HOME is not set";
  for (const char* name : {"list_scans", "clear_scans"}) {
    EXPECT_EQ(h.call(name, "{}").answer,
              (shell::Answer{false, "No app data directory: HOME is not set"}));
  }
}

TEST(Dispatcher, AccountAndUpdateCommandsAnswerAsAMachineWithoutServiceOrUpdater) {
  DispatcherHarness h;
  struct Case {
    const char* command;
    const char* args;
    shell::Answer answer;
  };
  // Being offline is not an error for every command: the status, the current user, logout and sync
  // answer successfully, while both login steps fail. Likewise the update check succeeds with
  // `configured` false, but installing fails. The version 0.1.0 is the one the harness puts into
  // the application context.
  const Case cases[] = {
      {"auth_status",
       "{}",
       {true,
        R"({"available":false,"reason":"The local Quarn server is not running.","googleEnabled":false})"}},
      {"auth_begin_login", "{}", {false, "The local Quarn server is not running."}},
      {"auth_poll", R"({"state": "abc"})", {false, "The local Quarn server is not running."}},
      {"auth_current_user", "{}", {true, "null"}},
      {"auth_logout", "{}", {true, "null"}},
      {"sync_scans", "{}", {true, "null"}},
      {"check_for_update",
       "{}",
       {true,
        R"({"currentVersion":"0.1.0","available":null,"notes":"","configured":false,"error":null})"}},
      {"install_update", "{}", {false, "This build has no updater configured."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h.call(c.command, c.args).answer, c.answer) << c.command;
  }
}

}  // namespace
}  // namespace quarn::desktop
