#pragma once
// Drives the headless shell from a list of commands, for scripts and smoke runs. Two forms give
// the list:
//  - command-line words: a command word, optionally followed by one word that is its arguments
//    as one JSON text; a line break inside that word is JSON white space like any other;
//  - lines of standard input: one command per line, its name and then its arguments on the same
//    line ("is_git_repo {"path": "/work/repo"}"); blank lines and lines starting with '#' are
//    skipped.
// Arguments must be one JSON object, or left out; anything else (null too) is refused and the
// command does not run. Commands run one after the other in the order given, each once the one
// before has been answered. The command "close" closes the app there; otherwise the app closes
// once the last command has been answered. Output, one line each, in the order things happen:
//   event <name> <payload JSON>
//   ok <command> <answer JSON>
//   error <command> <error text as a JSON string>
// The loop then ends with 1 when any error line was written or a line could not be written,
// else 0.
#include <functional>
#include <iostream>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "shell_headless/headless_app.h"

namespace quarn::shell_headless {

// One command of a script: its name and the JSON text of its arguments (empty: none given).
struct ScriptCommand {
  std::string name;
  std::string args;

  bool operator==(const ScriptCommand&) const = default;
};

// Options whose driver runs the lines of `in` and writes events and answers to `out`. A line
// that cannot be written (a full disk, a closed stream) makes the exit status a failure, said
// in one sentence on `errors` once the loop has ended. The streams must outlive the app's loop.
HeadlessOptions script_options(std::shared_ptr<std::istream> in, std::ostream& out,
                               std::ostream& errors = std::cerr);

// The same for commands given as a list.
HeadlessOptions script_options(std::vector<ScriptCommand> commands, std::ostream& out,
                               std::ostream& errors = std::cerr);

// The exit status of a script that wrote an error line, or whose lines could not all be written.
inline constexpr int kScriptCommandFailed = 1;

// Command-line words as commands, read whole before anything runs: each word is "close", a command
// that `is_command` knows, or the one word after a command that holds its arguments, one JSON
// object. Any other word (an unknown name, a second arguments word, JSON that is no object, a name
// with a stray character) refuses the whole line with a sentence that names the word, so that
// nothing of a mistyped line runs.
Result<std::vector<ScriptCommand>> commands_from_words(
    const std::vector<std::string>& words, const std::function<bool(std::string_view)>& is_command);

}  // namespace quarn::shell_headless
