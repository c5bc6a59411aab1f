#pragma once
// Drives the headless shell from a list of commands, for scripts and smoke runs. Two forms give
// the list:
//  - command-line words: a command word, optionally followed by one word that is its arguments
//    as one JSON text; a line break inside that word is JSON white space like any other;
//  - lines of standard input: one command per line, its name and then its arguments on the same
//    line ("is_git_repo {"path": "/work/repo"}"); blank lines and lines starting with '#' are
//    skipped.
// Arguments must be one JSON object, or left out; anything else (null too) is refused and the
// command does not run. The command "close" closes the app at once, without waiting for answers
// still due; otherwise the app closes once every call has been answered. Output, one line each,
// in the order things happen:
//   event <name> <payload JSON>
//   ok <command> <answer JSON>
//   error <command> <error text as a JSON string>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "shell/headless/headless_app.h"

namespace quarn::shell {

// One command of a script: its name and the JSON text of its arguments (empty: none given).
struct ScriptCommand {
  std::string name;
  std::string args;

  bool operator==(const ScriptCommand&) const = default;
};

// Options whose driver runs the lines of `in` and writes events and answers to `out`. Both
// streams must outlive the app's loop.
HeadlessOptions script_options(std::shared_ptr<std::istream> in, std::ostream& out);

// The same for commands given as a list; `out` must outlive the app's loop.
HeadlessOptions script_options(std::vector<ScriptCommand> commands, std::ostream& out);

// Command-line words as commands: a word after a command word is that command's arguments when
// it reads as JSON or starts as JSON would (so that a broken object is answered with its error,
// never run as a command); any other word is the next command.
std::vector<ScriptCommand> commands_from_words(const std::vector<std::string>& words);

}  // namespace quarn::shell
