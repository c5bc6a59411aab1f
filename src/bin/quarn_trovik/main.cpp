// quarn_trovik                          opens the window
// quarn_trovik --headless [COMMAND [ARGS_JSON]]...
//   answers commands without a window, for scripts and tests: given as words, or without words
//   one per line on standard input (see shell/headless/script.h).
// quarn_trovik --help | --version
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bin/quarn_trovik/run.h"
#include "bin/quarn_trovik/usage.h"
#include "shell/gtk/gtk_app.h"
#include "shell/headless/headless_app.h"
#include "shell/headless/script.h"

namespace {

constexpr std::string_view kHeadless = "--headless";

[[noreturn]] void run_headless(std::vector<std::string> words) {
  std::shared_ptr<std::istream> commands =
      words.empty() ? std::shared_ptr<std::istream>(&std::cin, [](std::istream*) {})
                    : std::make_shared<std::istringstream>(quarn::shell::script_from_words(words));
  quarn::bin::run([commands] {
    return std::make_unique<quarn::shell::HeadlessBuilder>(
        quarn::shell::script_options(commands, std::cout));
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && words.front() == kHeadless) {
    words.erase(words.begin());
    run_headless(std::move(words));
  }
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    std::cout << quarn::bin::help_text();
    return 0;
  }
  if (words.size() == 1 && words[0] == "--version") {
    std::cout << quarn::bin::version_line();
    return 0;
  }
  if (!words.empty()) {
    std::cerr << "quarn_trovik: unknown argument '" << words[0] << "'\n"
              << quarn::bin::short_usage();
    return 2;
  }
  quarn::bin::run([] { return std::make_unique<quarn::shell::GtkAppBuilder>(); });
}
