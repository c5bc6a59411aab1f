#pragma once
// What `quarn_trovik --help` and `--version` print, and the short usage after a wrong word.
#include <string>
#include <string_view>

namespace quarn::trovik_main {

// The whole help: how to start the program, every command of the command mode with its
// arguments, the analysis options and the files and variables the program reads.
std::string help_text();
// "quarn_trovik {version}".
std::string version_line();
// The two usage lines, for standard error after an argument the program does not take.
std::string_view short_usage();

}  // namespace quarn::trovik_main
