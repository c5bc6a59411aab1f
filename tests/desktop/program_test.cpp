// The quarn_trovik program itself, run as a process on the headless shell.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "context/application_context.h"
#include "desktop/dispatcher.h"
#include "desktop_fixture.h"

namespace quarn::desktop {
namespace {

struct ProgramRun {
  std::string output;
  // Stays -1 when the shell could not be started or was ended by a signal, so a test that expects
  // 0 or 2 fails in both cases.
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
  // The output is read to its end first, because a command still writing into a full pipe would
  // block or be cut off by the close. The result is a wait status, not an exit code: an exit with
  // 2 arrives as 512 and has to be unpacked.
  int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Captures standard output alone. The data folder and the input are placed between single quotes,
// so neither may contain one.
ProgramRun run_program(const std::string& data_home, const std::string& arguments,
                       const std::string& input) {
  std::string command =
      "XDG_DATA_HOME='" + data_home + "' '" QUARN_TROVIK_BINARY "' --headless " + arguments;
  // The program stays last in the pipeline, as the shell reports the last command's exit code, and
  // the variable assignment must stand directly before it to reach it.
  if (!input.empty()) command = "printf '%s' '" + input + "' | " + command;
  return run_shell(command);
}

// The program with `words` (quoted for the shell as they stand); standard error joins the output.
ProgramRun run_words(const std::string& words) {
  return run_shell("'" QUARN_TROVIK_BINARY "' " + words + " 2>&1 </dev/null");
}

TEST(Program, AnswersCommandsFromItsWordsOrStandardInputAndExitsZero) {
  test::TempFolder data;
  // Each command may be followed by its JSON arguments; the last has none. Two of the three answer
  // with an error, yet the exit code is still 0.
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

  // Clearing comes first, so the empty list holds whatever the shared data folder contains.
  ProgramRun input = run_program(data.path().string(), "", "clear_scans\nlist_scans\n");
  EXPECT_EQ(input.exit_code, 0);
  EXPECT_EQ(input.output, "ok clear_scans null\nok list_scans []\n");
}

TEST(Program, HelpNamesEveryCommandAndVersionAnswersWithoutAWindow) {
  // No display: the words are answered before anything would need one.
  ProgramRun help = run_words("--help");
  EXPECT_EQ(help.exit_code, 0);
  for (std::string_view name : command_names()) {
    // The line break, indent and trailing space match a whole name at the start of its line, not a
    // mention in prose or a longer name beginning alike.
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

  // The last case reaches the program as two words: each is accepted alone, but together they are
  // refused.
  for (const char* wrong : {"--versions", "help", "--help --version"}) {
    ProgramRun refused = run_words(wrong);
    EXPECT_EQ(refused.exit_code, 2) << wrong;
    EXPECT_NE(refused.output.find("usage: quarn_trovik"), std::string::npos) << wrong;
  }
}

}  // namespace
}  // namespace quarn::desktop
