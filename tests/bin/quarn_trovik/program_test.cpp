// The quarn_trovik program itself, run as a process in its command mode.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "context/application_context.h"
#include "desktop/dispatcher.h"
#include "desktop/history_store.h"
#include "desktop_fixture.h"
#include "json/value.h"
#include "report/json_report.h"
#include "report/scan_index.h"

namespace quarn::desktop {
namespace {

struct ProgramRun {
  std::string output;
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
// input, byte for byte; its standard output.
ProgramRun run_program(const std::string& data_home, const std::string& arguments,
                       const std::string& input) {
  const std::string input_file = data_home + "/input";
  std::ofstream(input_file, std::ios::binary) << input;
  return run_shell("XDG_DATA_HOME='" + data_home + "' '" QUARN_TROVIK_BINARY "' --headless " +
                   arguments + " <'" + input_file + "'");
}

// The program with `words` (quoted for the shell as they stand); standard error joins the output.
ProgramRun run_words(const std::string& words) {
  return run_shell("'" QUARN_TROVIK_BINARY "' " + words + " 2>&1 </dev/null");
}

TEST(Program, AnswersCommandsFromItsWordsOrStandardInputAndExitsZero) {
  test::TempFolder data;
  ProgramRun words = run_program(
      data.path().string(), R"(is_git_repo '{"path": "/"}' load_scan '{"id": "9"}' LOAD_SCAN)", "");
  EXPECT_EQ(words.exit_code, 0);
  EXPECT_NE(words.output.find("ok is_git_repo false\n"), std::string::npos) << words.output;
  EXPECT_NE(words.output.find("error load_scan \"This scan is no longer stored.\"\n"),
            std::string::npos)
      << words.output;
  EXPECT_NE(words.output.find("error LOAD_SCAN "), std::string::npos) << words.output;
  // The first history operation made the folder under XDG_DATA_HOME.
  EXPECT_TRUE(std::filesystem::is_directory(data.path() / "com.quarn.trovik" / "history"));

  ProgramRun input = run_program(data.path().string(), "", "clear_scans\nlist_scans\n");
  EXPECT_EQ(input.exit_code, 0);
  EXPECT_EQ(input.output, "ok clear_scans null\nok list_scans []\n");
}

// Each arguments word is one JSON object, whatever line breaks it holds (as jq prints it); anything
// else runs nothing: JSON that is no object (null too), a word that holds more than one JSON text,
// and a record argument with a key given twice. So the stored scan stays.
TEST(Program, ArgumentsAreOneJsonObjectAndAnythingElseRunsNothing) {
  test::TempFolder data;
  test::StubHandle store(data.path() / "com.quarn.trovik");
  auto stored = save_scan(store, test::small_report("/work/app", 2), true);
  ASSERT_TRUE(stored.ok()) << stored.error();
  const std::string target = (data.path() / "report.md").string();
  std::string report = json::to_json(report::report_to_value(test::small_report("/work/app", 2)));
  report.insert(1, R"("repoPath":"/elsewhere",)");

  struct Case {
    std::string words;
    std::string output;
    std::string input = "";  // standard input, for the script form
  };
  const std::string not_an_object = R"("the arguments of a call must be a JSON object")";
  const Case cases[] = {
      {"is_git_repo \"$(printf '{\\n  \"path\": \"/\"\\n}')\"", "ok is_git_repo false\n"},
      {"list_scans \"$(printf '{}\\nclear_scans')\"",
       "error list_scans \"arguments are not JSON: trailing characters at line 2 column 1\"\n"},
      {"clear_scans null", "error clear_scans " + not_an_object + "\n"},
      {"", "error clear_scans " + not_an_object + "\n", "clear_scans null\n"},
      {"clear_scans '[]'", "error clear_scans " + not_an_object + "\n"},
      {"clear_scans '\"x\"'", "error clear_scans " + not_an_object + "\n"},
      {"clear_scans 1", "error clear_scans " + not_an_object + "\n"},
      {"clear_scans true", "error clear_scans " + not_an_object + "\n"},
      {"delete_scan '[\"" + stored->id + "\"]'", "error delete_scan " + not_an_object + "\n"},
      {"save_markdown_report '{\"report\": " + report + ", \"path\": \"" + target + "\"}'",
       "error save_markdown_report \"command `save_markdown_report`: argument `report` is not a "
       "Report: duplicate field `repoPath`\"\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run = run_program(data.path().string(), c.words, c.input);
    EXPECT_EQ(run.exit_code, 0) << c.words << c.input;
    EXPECT_EQ(run.output, c.output) << c.words << c.input;
  }
  ProgramRun listed = run_program(data.path().string(), "list_scans", "");
  EXPECT_EQ(listed.output, "ok list_scans [" + report::scan_entry_to_json(*stored) + "]\n");
  EXPECT_FALSE(std::filesystem::exists(target));
}

// A name that is no command comes back in its error line, escaped: no byte of it can break the
// line or forge another.
TEST(Program, UnknownCommandNamesAreWrittenEscaped) {
  test::TempFolder data;
  ProgramRun run = run_program(data.path().string(), "",
                               std::string("a\0b\n\x0bup\n\xff\xfe\nsay\"ok\"\nlist_scans\n", 30));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            "error \"a\\u0000b\" \"unknown command `a\\u0000b`\"\n"
            "error \"\\u000bup\" \"unknown command `\\u000bup`\"\n"
            "error \"\xef\xbf\xbd\xef\xbf\xbd\" \"unknown command `\xef\xbf\xbd\xef\xbf\xbd`\"\n"
            "error \"say\\\"ok\\\"\" \"unknown command `say\\\"ok\\\"`\"\n"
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
  EXPECT_EQ(version.output, std::string("quarn_trovik ") + app::kVersion + "\n");

  for (const char* wrong : {"--versions", "help", "--help --version"}) {
    ProgramRun refused = run_words(wrong);
    EXPECT_EQ(refused.exit_code, 2) << wrong;
    EXPECT_NE(refused.output.find("usage: quarn_trovik"), std::string::npos) << wrong;
  }
}

}  // namespace
}  // namespace quarn::desktop
