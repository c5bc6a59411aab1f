// quarn_trovik                          opens the window
// quarn_trovik --headless [COMMAND [ARGS_JSON]]...
//   answers commands without a window, for scripts and tests: given as words, or without words
//   one per line on standard input (see shell/headless/script.h).
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/startup.h"
#include "shell/gtk/gtk_app.h"
#include "shell/headless/headless_app.h"
#include "shell/headless/script.h"

namespace {

constexpr std::string_view kHeadless = "--headless";

[[noreturn]] void run_headless(std::vector<std::string> words) {
  std::shared_ptr<std::istream> commands =
      words.empty() ? std::shared_ptr<std::istream>(&std::cin, [](std::istream*) {})
                    : std::make_shared<std::istringstream>(quarn::shell::script_from_words(words));
  quarn::desktop::run([commands] {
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
  if (!words.empty()) {
    std::cerr << "usage: quarn_trovik                  (the window)\n"
                 "       quarn_trovik --headless [COMMAND [ARGS_JSON]]...\n";
    return 2;
  }
  quarn::desktop::run([] { return std::make_unique<quarn::shell::GtkAppBuilder>(); });
}
