// quarn_trovik [COMMAND [ARGS_JSON]]...
// Without words, commands are read from standard input, one per line (see shell/headless/script.h).
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/startup.h"
#include "shell/headless/headless_app.h"
#include "shell/headless/script.h"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  std::shared_ptr<std::istream> commands =
      words.empty() ? std::shared_ptr<std::istream>(&std::cin, [](std::istream*) {})
                    : std::make_shared<std::istringstream>(quarn::shell::script_from_words(words));
  quarn::desktop::run([commands] {
    return std::make_unique<quarn::shell::HeadlessBuilder>(
        quarn::shell::script_options(commands, std::cout));
  });
}
