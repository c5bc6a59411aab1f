#pragma once
// Drives the headless shell from lines of text, for scripts and smoke runs. Each input line is a
// command name, optionally followed by its arguments as one JSON object:
//   is_git_repo {"path": "/work/repo"}
// Blank lines and lines starting with '#' are skipped; the line "close" closes the app at once,
// without waiting for answers still due. At the end of the input the app closes once every call
// has been answered. Output, one line each, in the order things happen:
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

// Options whose driver reads `in` and whose events and answers are written to `out`. Both streams
// must outlive the app's loop.
HeadlessOptions script_options(std::shared_ptr<std::istream> in, std::ostream& out);

// Command-line words as script lines: every word that starts with '{' is the arguments of the
// command word before it.
std::string script_from_words(const std::vector<std::string>& words);

}  // namespace quarn::shell
