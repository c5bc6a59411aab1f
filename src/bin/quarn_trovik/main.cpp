// quarn_trovik                          opens the window
// quarn_trovik --headless [COMMAND [ARGS_JSON]]...
//   answers commands without a window, for scripts and tests: given as words, or without words
//   one per line on standard input (see shell_headless/script.h).
// quarn_trovik --help | --version
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bin/quarn_trovik/process_guards.h"
#include "bin/quarn_trovik/run.h"
#include "bin/quarn_trovik/standard_streams.h"
#include "bin/quarn_trovik/usage.h"
#include "desktop/dispatcher.h"
#include "shell_gtk/gtk_app.h"
#include "shell_headless/headless_app.h"
#include "shell_headless/script.h"

namespace {

constexpr std::string_view kHeadless = "--headless";
// A command line that cannot be read, as for any other program.
constexpr int kExitUsage = 2;

bool is_command(std::string_view word) {
  for (std::string_view name : quarn::desktop::command_names()) {
    if (name == word) return true;
  }
  return false;
}

// Commands given as words are read whole first (an arguments word is one JSON text, line breaks
// and all): a line with a word that is neither a command nor its arguments runs nothing. Without
// words they are read from standard input, one per line.
[[noreturn]] void run_headless(std::vector<std::string> words) {
  std::optional<std::vector<quarn::shell_headless::ScriptCommand>> commands;
  if (!words.empty()) {
    auto read = quarn::shell_headless::commands_from_words(words, is_command);
    if (!read) {
      std::cerr << "quarn_trovik: " << read.error()
                << "; nothing was run (quarn_trovik --help lists the commands)\n";
      std::exit(kExitUsage);
    }
    commands = std::move(read).value();
  }
  quarn::trovik_main::run([commands = std::move(commands)] {
    quarn::shell_headless::HeadlessOptions options =
        commands ? quarn::shell_headless::script_options(*commands, std::cout, std::cerr)
                 : quarn::shell_headless::script_options(
                       std::shared_ptr<std::istream>(&std::cin, [](std::istream*) {}), std::cout,
                       std::cerr);
    return std::make_unique<quarn::shell_headless::HeadlessBuilder>(std::move(options));
  });
}

}  // namespace

int main(int argc, char** argv) {
  quarn::trovik_main::end_load_guard();
  quarn::trovik_main::exit_on_escaped_failure();
  quarn::trovik_main::hold_standard_descriptors();
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && words.front() == kHeadless) {
    words.erase(words.begin());
    run_headless(std::move(words));
  }
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    std::cout << quarn::trovik_main::help_text();
    return 0;
  }
  if (words.size() == 1 && words[0] == "--version") {
    std::cout << quarn::trovik_main::version_line();
    return 0;
  }
  if (!words.empty()) {
    std::cerr << "quarn_trovik: unknown argument '" << words[0] << "'\n"
              << quarn::trovik_main::short_usage();
    return kExitUsage;
  }
  // The page is plain 2D. Without the web engine's GL compositing its first frame comes about a
  // second sooner where GL is rendered in software (a virtual display, a machine without a GPU);
  // nothing on the page needs the compositor. A choice of the user's own stands. Set before any
  // thread starts, as the web engine's processes read it from the environment.
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", /*overwrite=*/0);
  quarn::trovik_main::run([] { return std::make_unique<quarn::shell_gtk::GtkAppBuilder>(); });
}
