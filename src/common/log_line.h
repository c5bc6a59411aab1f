#pragma once
// The programs' log: one line per event on standard error, in one write, so that the lines of
// concurrent threads never mix. Each line begins with its time (UTC, to the millisecond) and,
// when it is about a request, with the request's client and its method and path (never the
// query, which may carry a token): what a proxy's log shows of the same request, to match them
// by. Text from outside (what a visitor sent, a peer answered, a file held, a request's path)
// shows by the rule of every surface (common/visible_text.h): its invisible and control
// characters as marks, its bytes that are not UTF-8 as \xHH, so that nobody can add lines of
// their own, drive the terminal the log is shown in, or make one text pass for another.
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

// What a line about a request names of it.
struct LogRequest {
  std::string client;  // the key the server tells the client apart by
  std::string method;  // "GET"
  std::string path;    // the path of the request's target, without its query
};

// The line with its end: "2025-05-01T12:00:00.123Z ", for a request its client and
// "\"METHOD path\" ", then `what` (the program's own words) and `text` (from outside).
std::string log_text(int64_t unix_millis, const LogRequest* request, std::string_view what,
                     std::string_view text);

// Writes the line with the present time.
void log_line(std::string_view what, std::string_view text = {});
void log_line(const LogRequest& request, std::string_view what, std::string_view text = {});

}  // namespace quarn
