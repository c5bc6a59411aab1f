#pragma once
// The programs' log: one line per event on standard error.
#include <string>
#include <string_view>

namespace quarn {

// The line `prefix` + `text` with its end: control characters of `text` (which may quote what a
// visitor typed or a peer answered) as escapes (\n, \r, \t, \xHH), so that nobody can add lines
// of their own to the log or drive the terminal it is shown in.
std::string log_text(std::string_view prefix, std::string_view text);

// Writes log_text(prefix, text) in one write, so that the lines of concurrent threads do not mix.
void log_line(std::string_view prefix, std::string_view text);

}  // namespace quarn
