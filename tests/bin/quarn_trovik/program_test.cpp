// The quarn_trovik program itself, run as a process in its command mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/unique_fd.h"
#include "context/application_context.h"
#include "desktop/dispatcher.h"
#include "desktop/history_store.h"
#include "desktop_fixture.h"
#include "git/git_fixture.h"
#include "http_client/fake_http_server.h"
#include "json/read.h"
#include "json/value.h"
#include "process/other_user_service.h"
#include "report/json_report.h"
#include "report/scan_index.h"

namespace quarn::desktop {
namespace {

struct ProgramRun {
  std::string output;
  std::string errors;  // standard error, where the run kept it apart
  int exit_code = -1;
};

// A shell command line's output and exit code.
ProgramRun run_shell(const std::string& command) {
  ProgramRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The command mode with these words (quoted for the shell as they stand) and `input` on standard
// input, byte for byte; its standard output, and its standard error apart.
// `environment` holds NAME=VALUE words for the shell.
ProgramRun run_program(const std::string& data_home, const std::string& arguments,
                       const std::string& input,
                       const std::string& environment = "QUARN_SERVER_URL=http://offline.invalid") {
  const std::string input_file = data_home + "/input";
  const std::string errors_file = data_home + "/errors";
  std::ofstream(input_file, std::ios::binary) << input;
  ProgramRun run = run_shell("XDG_DATA_HOME='" + data_home + "' " + environment +
                             " '" QUARN_TROVIK_BINARY "' --headless " + arguments + " <'" +
                             input_file + "' 2>'" + errors_file + "'");
  run.errors = test::read_file(errors_file);
  return run;
}

// The program with `words` (quoted for the shell as they stand); standard error joins the output.
ProgramRun run_words(const std::string& words) {
  return run_shell("'" QUARN_TROVIK_BINARY "' " + words + " 2>&1 </dev/null");
}

// The exit status says whether every command succeeded: 0, 1 when any answered with an error
// (so `quarn_trovik --headless analyze_repo ... && publish` publishes nothing after a failed
// analysis), in either form of giving commands.
TEST(Program, ExitsOneWhenAnyCommandAnsweredWithAnError) {
  test::TempFolder data;
  const std::string missing = (data.path() / "missing").string();
  struct Case {
    std::string words;
    std::string input;
    int exit_code;
    std::string output;
  };
  const Case cases[] = {
      {R"(is_git_repo '{"path": "/"}' list_scans)", "", 0,
       "ok is_git_repo false\nok list_scans []\n"},
      {R"(load_scan '{"id": "nope"}' list_scans)", "", 1,
       "error load_scan \"This scan is no longer stored.\"\nok list_scans []\n"},
      {"analyze_repo '{\"path\": \"" + missing + "\"}'", "", 1, "error analyze_repo "},
      {"", "nope\nlist_scans\n", 1, "error nope \"unknown command `nope`\"\nok list_scans []\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run = run_program(data.path().string(), c.words, c.input);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.words << c.input << run.output;
    EXPECT_EQ(run.output.substr(0, c.output.size()), c.output) << c.words << c.input;
  }
  // The first history operation made the folder under XDG_DATA_HOME.
  EXPECT_TRUE(std::filesystem::is_directory(data.path() / "com.quarn.trovik" / "history"));
}

// The command line is read whole before anything runs: a word that is neither a command nor
// the one JSON object after a command (a typo, "help", JSON that is no object, text pasted with
// a byte-order mark or a no-break space before its braces, a word holding two JSON texts) ends
// the program with status 2 and a sentence naming that word, and nothing runs, so the history
// stays. Each arguments word is one JSON object whatever line breaks it holds (as jq prints it).
TEST(Program, ALineWithAWordThatIsNeitherCommandNorArgumentsRunsNothing) {
  test::TempFolder data;
  test::StubHandle store(data.path() / "com.quarn.trovik");
  auto stored = save_scan(store, test::small_report("/work/app", 2), true);
  ASSERT_TRUE(stored.ok()) << stored.error();
  const std::string target = (data.path() / "report.md").string();
  std::string report = json::to_json(report::report_to_value(test::small_report("/work/app", 2)));
  report.insert(1, R"("repoPath":"/elsewhere",)");

  ProgramRun pretty = run_program(data.path().string(),
                                  "is_git_repo \"$(printf '{\\n  \"path\": \"/\"\\n}')\"", "");
  EXPECT_EQ(pretty.exit_code, 0);
  EXPECT_EQ(pretty.output, "ok is_git_repo false\n");

  struct Case {
    std::string words;
    std::string says;
  };
  // The unit tests of the words' reading hold the other kinds; these go through the program.
  const Case cases[] = {
      {"clear_scans oops", "`oops` is neither a command nor the arguments of `clear_scans`"},
      {"clear_scans \"$(printf '\\357\\273\\277{}')\"", "\"\\ufeff{}\" is neither"},
      {"clear_scans null", "the arguments of `clear_scans` must be one JSON object, not `null`"},
      {"list_scans clear_scans LOAD_SCAN",
       "`LOAD_SCAN` is neither a command nor the arguments of `clear_scans`"},
  };
  for (const Case& c : cases) {
    ProgramRun run = run_program(data.path().string(), c.words, "");
    EXPECT_EQ(run.exit_code, 2) << c.words;
    EXPECT_EQ(run.output, "") << c.words;
    EXPECT_TRUE(run.errors.starts_with("quarn_trovik: ")) << run.errors;
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << c.words << "\n" << run.errors;
    EXPECT_NE(run.errors.find("nothing was run"), std::string::npos) << run.errors;
  }
  // A record argument with a key given twice is the command's own refusal.
  ProgramRun twice = run_program(
      data.path().string(),
      "save_markdown_report '{\"report\": " + report + ", \"path\": \"" + target + "\"}'", "");
  EXPECT_EQ(twice.exit_code, 1);
  EXPECT_EQ(twice.output,
            "error save_markdown_report \"command `save_markdown_report`: argument `report` is not "
            "a Report: duplicate field `repoPath`\"\n");

  ProgramRun listed = run_program(data.path().string(), "list_scans", "");
  EXPECT_EQ(listed.output, "ok list_scans [" + report::scan_entry_to_json(*stored) + "]\n");
  EXPECT_FALSE(std::filesystem::exists(target));
}

// Another process holding the history's lock (stopped or stuck in the middle of a change) costs
// a removal a few seconds and an answer saying so, never a wait without end; reading the
// history goes on meanwhile.
TEST(Program, AHeldHistoryLockCostsABoundedWaitAndASentence) {
  test::TempFolder data;
  const std::filesystem::path folder = data.path() / "com.quarn.trovik";
  std::filesystem::create_directories(folder);
  UniqueFd held(::open((folder / "history.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(held.valid());
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  const auto started = std::chrono::steady_clock::now();
  ProgramRun run =
      run_program(data.path().string(), R"(delete_scan '{"id": "1"}' clear_scans list_scans)", "");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.exit_code, 1);
  const std::string in_use =
      "\"Another Quarn Trovik process is using the scan history; try again once it has "
      "finished.\"\n";
  EXPECT_NE(run.output.find("error delete_scan " + in_use), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("error clear_scans " + in_use), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ok list_scans []\n"), std::string::npos) << run.output;
  EXPECT_GE(took, std::chrono::seconds(5));
  EXPECT_LT(took, std::chrono::seconds(30));

  ::flock(held.get(), LOCK_UN);
  ProgramRun free = run_program(data.path().string(), "clear_scans", "");
  EXPECT_EQ(free.exit_code, 0);
  EXPECT_EQ(free.output, "ok clear_scans null\n");
}

// An index cut short costs no scan: the next analysis's save takes the scans it lost back in.
// Without a session the analysis says so in its own event, and uploads nothing.
TEST(Program, AnAnalysisAfterADamagedIndexKeepsEveryScan) {
  test::TempFolder data;
  test::StubHandle store(data.path() / "com.quarn.trovik");
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    auto saved = save_scan(store, test::small_report("/work/app" + std::to_string(i), 2), true);
    ASSERT_TRUE(saved.ok()) << saved.error();
    ids.push_back(saved->id);
  }
  const std::filesystem::path index = data.path() / "com.quarn.trovik" / "history" / "index.json";
  const std::string whole = test::read_file(index);
  test::write_file(index, whole.substr(0, whole.size() / 2));

  quarn::test::GitFixture repo;
  repo.write("src/a.c", "int a;\n");
  repo.commit("start", 1'700'000'000);
  ProgramRun run = run_program(data.path().string(),
                               "analyze_repo '{\"path\": \"" + repo.path().string() + "\"}'", "");
  EXPECT_EQ(run.exit_code, 0) << run.output << run.errors;
  EXPECT_NE(run.output.find(R"(","outcome":"signed-out","reason":"not signed in"})"),
            std::string::npos)
      << run.output;
  ProgramRun listed = run_program(data.path().string(), "list_scans", "");
  for (const std::string& id : ids) {
    EXPECT_NE(listed.output.find("{\"id\":\"" + id + "\""), std::string::npos) << id;
  }
}

// A sync is a success only when every scan the service lacked got there: one upload put off
// (503) among good ones is an error answer and exit code 1, and the scan is offered again.
TEST(Program, ASyncWithAScanPutOffAnswersAnError) {
  test::TempFolder data;
  const std::filesystem::path folder = data.path() / "com.quarn.trovik";
  test::StubHandle store(folder);
  for (int i = 0; i < 3; ++i) {
    auto saved = save_scan(store, test::small_report("/work/app" + std::to_string(i), 2), true);
    ASSERT_TRUE(saved.ok()) << saved.error();
  }
  test::write_file(folder / "session.token", "5f2d8c0e4b7a9361d5e8f0a2c4b6d8e1");
  std::atomic<int> uploads{0};
  quarn::test::FakeHttpServer service([&](const quarn::test::ReceivedRequest& r) {
    if (r.path() == "/app/scans/keys") return quarn::test::http_answer(200, "OK", "[]");
    if (uploads++ == 0) return quarn::test::http_answer(503, "Service Unavailable");
    return quarn::test::http_answer(200, "OK");
  });
  // Not "127.0.0.1": no local account server is started for this address.
  const std::string url = "QUARN_SERVER_URL=http://127.1:" + std::to_string(service.port());
  ProgramRun run = run_program(data.path().string(), "sync_scans", "", url);
  EXPECT_EQ(run.exit_code, 1) << run.output << run.errors;
  EXPECT_EQ(run.output,
            "error sync_scans \"1 scan(s) were not sent now: the account service answered 503 "
            "Service Unavailable. A later sync sends them.\"\n");
  EXPECT_EQ(run.errors, "scan upload deferred: server answered 503\n");
  EXPECT_EQ(uploads.load(), 3);
}

// Answers that cannot be written are no success: to a full disk or a closed standard output
// the program says so in a sentence and ends with 1, so `... > report.json && publish` does not
// publish an empty file. A closed standard output is never taken by a file the program opens:
// the history stays whole.
TEST(Program, AnswersThatCannotBeWrittenEndWithOneAndASentence) {
  test::TempFolder data;
  quarn::test::GitFixture repo;
  repo.write("src/a.c", "int a;\n");
  repo.commit("start", 1'700'000'000);
  const std::string analyze = "analyze_repo '{\"path\": \"" + repo.path().string() + "\"}'";
  struct Case {
    std::string words;
    std::string says;
  };
  const Case cases[] = {
      {analyze + " >/dev/full", "(No space left on device)"},
      {analyze + " >&-", "(standard output is closed)"},
      {"list_scans >&-", "(standard output is closed)"},
  };
  for (const Case& c : cases) {
    ProgramRun run = run_program(data.path().string(), c.words, "");
    EXPECT_EQ(run.exit_code, 1) << c.words << "\n" << run.errors;
    EXPECT_EQ(run.errors, "quarn_trovik: the answers could not all be written to standard output " +
                              c.says + ", so they are lost\n")
        << c.words;
  }
  ProgramRun listed = run_program(data.path().string(), "list_scans", "");
  EXPECT_EQ(listed.exit_code, 0) << listed.output;
  auto entries = json::parse(listed.output.substr(std::string("ok list_scans ").size()));
  ASSERT_TRUE(entries.ok()) << listed.output;
  EXPECT_EQ(entries->as_array().size(), 2u) << listed.output;
}

// Options that leave no commit to analyse end the analysis with what happened, as an empty
// repository's does, and store no scan: a scan of nothing would make every earlier hotspot look
// resolved. The newest commit's date is its committer's (here already the next day at +02:00).
TEST(Program, AnAnalysisWindowWithoutCommitsIsAnErrorAndStoresNothing) {
  test::TempFolder data;
  quarn::test::GitFixture repo;
  repo.write("src/a.c", "int a;\n");
  quarn::test::GitSignature late{.time = 1'700'000'000, .offset_minutes = 120};
  repo.commit({.message = "start", .author = late, .committer = late});
  const std::string path = repo.path().string();
  const std::pair<std::string, std::string> cases[] = {
      {R"({"sinceDays": 365})", "No commits in the last 365 days; the newest is from 2023-11-15."},
      {R"({"sinceDays": 1})", "No commits in the last day; the newest is from 2023-11-15."},
      {R"({"maxCommits": 0})", "No commits were read: maxCommits is 0."},
  };
  for (const auto& [options, says] : cases) {
    ProgramRun run = run_program(
        data.path().string(),
        "analyze_repo '{\"path\": \"" + path + "\", \"options\": " + options + "}'", "");
    EXPECT_EQ(run.exit_code, 1) << options << "\n" << run.output;
    EXPECT_TRUE(run.output.ends_with("error analyze_repo \"" + says + "\"\n")) << run.output;
    EXPECT_EQ(run.output.find("scan-upload"), std::string::npos) << run.output;
  }
  EXPECT_EQ(run_program(data.path().string(), "list_scans", "").output, "ok list_scans []\n");
}

// Options that are not what their writer meant are refused before anything runs, in words: a key
// that is no option (naming the options there are), a list read by position, a value of the
// wrong kind. Nothing is analysed or stored.
TEST(Program, OptionsThatAreNotOptionsAreRefusedInWords) {
  test::TempFolder data;
  quarn::test::GitFixture repo;
  repo.write("src/a.c", "int a;\n");
  repo.commit("start", 1'700'000'000);
  const std::string refused =
      "command `analyze_repo`: argument `options` is not valid analysis "
      "options: ";
  const std::string known =
      "; the options are maxCommits, sinceDays, maxFilesPerCommit, detectConflicts, topN, "
      "minChanges and codeOnly";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"topn": 3})", "`topn` is not an option (did you mean `topN`?)" + known},
      {R"({"bogus": 1})", "`bogus` is not an option" + known},
      {"[1]", R"(the options must be one JSON object, such as {\"topN\": 20}, not a list ([1]))"},
      {"5", R"(the options must be one JSON object, such as {\"topN\": 20}, not 5)"},
      {R"({"detectConflicts": "no"})", R"(`detectConflicts` must be true or false, not \"no\")"},
  };
  for (const auto& [options, says] : cases) {
    ProgramRun run = run_program(
        data.path().string(),
        "analyze_repo '{\"path\": \"" + repo.path().string() + "\", \"options\": " + options + "}'",
        "");
    EXPECT_EQ(run.exit_code, 1) << options;
    EXPECT_EQ(run.output, "error analyze_repo \"" + refused + says + "\"\n") << options;
  }
  EXPECT_EQ(run_program(data.path().string(), "list_scans", "").output, "ok list_scans []\n");
}

// The local account server's port held by another user's service: the program neither starts
// its own there nor tells that service anything of its user (no status, no session, no scans),
// and says whose the port is, at start and in every answer.
TEST(Program, AnotherUsersServiceOnTheLocalPortIsNeverUsed) {
  const uint16_t port = quarn::test::free_loopback_port();
  quarn::test::OtherUsersService theirs(port);
  if (!theirs.running()) GTEST_SKIP() << quarn::test::OtherUsersService::skip_reason();
  test::TempFolder data;
  test::StubHandle store(data.path() / "com.quarn.trovik");
  ASSERT_TRUE(save_scan(store, test::small_report("/work/app", 2), true).ok());
  test::write_file(data.path() / "com.quarn.trovik" / "session.token",
                   "5f2d8c0e4b7a9361d5e8f0a2c4b6d8e1");
  const std::string number = std::to_string(port);
  const std::string taken =
      "Port " + number + " on this machine is taken by another user's service (uid 4242), not by " +
      "your own account server: nothing is sent there. Stop that service, or give your account " +
      "server another port (port and serverUrl in auth.json).";
  ProgramRun run = run_program(
      data.path().string(), "auth_status auth_current_user sync_scans", "",
      "QUARN_SERVER_URL=http://127.0.0.1:" + number + " QUARN_LOCAL_SERVER_PORT=" + number);
  EXPECT_EQ(run.exit_code, 1) << run.output << run.errors;
  EXPECT_EQ(run.output, "ok auth_status {\"available\":false,\"reason\":\"" + taken +
                            "\",\"googleEnabled\":false}\n"
                            "ok auth_current_user null\n"
                            "error sync_scans \"Could not sync the scans: " +
                            taken + "\"\n");
  EXPECT_EQ(run.errors, taken + "\n");
}

// Under a limit on its address space too small for the libraries it loads (the window's web
// engine reserves its heap as it loads, before the program's own first step) the program ends
// with the start-up failure's 101 and a sentence, never by an illegal instruction. A build with
// AddressSanitizer cannot run under such a limit at all.
TEST(Program, AnAddressSpaceTooSmallToStartEndsWith101AndASentence) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than any such limit leaves";
#else
  test::TempFolder data;
  ProgramRun run = run_shell("ulimit -v 300000; XDG_DATA_HOME='" + data.path().string() +
                             "' QUARN_SERVER_URL=http://offline.invalid '" QUARN_TROVIK_BINARY
                             "' --headless list_scans 2>&1 </dev/null");
  EXPECT_EQ(run.exit_code, 101) << run.output;
  EXPECT_EQ(run.output,
            "quarn_trovik: could not start: a library it uses stopped while loading (the window's "
            "web engine reserves more address space than the limit allows: ulimit -v 300000 KiB; "
            "the program needs about 500 MiB: raise the limit, e.g. ulimit -v unlimited)\n");
#endif
}

// A name that is no command comes back in its error line, escaped: no byte of it can break the
// line or forge another.
TEST(Program, UnknownCommandNamesAreWrittenEscaped) {
  test::TempFolder data;
  ProgramRun run = run_program(
      data.path().string(), "",
      std::string("a\0b\n\x0bup\n\xff\xfe\nsay\"ok\"\n\xe2\x80\xaeup\nlist_scans\n", 36));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output,
            "error \"a\\u0000b\" \"unknown command `a\\u0000b`\"\n"
            "error \"\\u000bup\" \"unknown command `\\u000bup`\"\n"
            "error \"\\ufffd\\ufffd\" \"unknown command `\\ufffd\\ufffd`\"\n"
            "error \"say\\\"ok\\\"\" \"unknown command `say\\\"ok\\\"`\"\n"
            "error \"\\u202eup\" \"unknown command `\\u202eup`\"\n"
            "ok list_scans []\n");
}

TEST(Program, HelpNamesEveryCommandAndVersionAnswersWithoutAWindow) {
  // No display: the words are answered before anything would need one.
  ProgramRun help = run_words("--help");
  EXPECT_EQ(help.exit_code, 0);
  for (std::string_view name : command_names()) {
    EXPECT_NE(help.output.find("\n  " + std::string(name) + " "), std::string::npos)
        << name << " is missing from --help";
  }
  for (const char* option : {"maxCommits", "sinceDays", "maxFilesPerCommit", "detectConflicts",
                             "topN", "minChanges", "codeOnly"}) {
    EXPECT_NE(help.output.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  }

  ProgramRun version = run_words("--version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output, std::string("quarn_trovik ") + app_context::kVersion + "\n");

  for (const char* wrong : {"--versions", "help", "--help --version"}) {
    ProgramRun refused = run_words(wrong);
    EXPECT_EQ(refused.exit_code, 2) << wrong;
    EXPECT_NE(refused.output.find("usage: quarn_trovik"), std::string::npos) << wrong;
  }
}

}  // namespace
}  // namespace quarn::desktop
