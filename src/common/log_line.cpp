/*
 * Builds a log line as one string and hands it to standard error in a single fwrite. Both log_line
 * overloads take the present time, let log_text put the line together and pass the result to
 * write_line. The request's fields and `text` go through visible_plain_text, while `what` is
 * appended as it stands, so outside text must not be passed as `what`.
 */
#include "common/log_line.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "common/visible_text.h"

namespace quarn {

namespace {

// "2025-05-01T12:00:00.123Z"
std::string utc_time_text(int64_t unix_millis) {
  // Brings the remainder into 0 to 999 for times before 1970 too: -1 gives -1, then 999, so `t` is
  // (-1 - 999) / 1000 = -1 and the text ends in 23:59:59.999Z.
  const int64_t millis = ((unix_millis % 1000) + 1000) % 1000;
  const auto t = static_cast<std::time_t>((unix_millis - millis) / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[80];  // room for any int, as the compiler counts
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(millis));
  return text;
}

// Outside text inside the quotes of a request: its quotes as \x22 too, so that the quoted
// request ends where it seems to.
std::string quoted_visible(std::string_view text) {
  std::string out;
  // Quotes are replaced after visible_plain_text has run, so it never sees the \x22 added here.
  for (char c : visible_plain_text(text)) {
    if (c == '"') {
      out += "\\x22";
    } else {
      out += c;
    }
  }
  return out;
}

void write_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

int64_t now_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string log_text(int64_t unix_millis, const LogRequest* request, std::string_view what,
                     std::string_view text) {
  std::string line = utc_time_text(unix_millis);
  line += ' ';
  if (request) {
    line += visible_plain_text(request->client);
    line += " \"";
    line += quoted_visible(request->method);
    line += ' ';
    line += quoted_visible(request->path);
    line += "\" ";
  }
  line += what;
  line += visible_plain_text(text);
  line += '\n';
  return line;
}

void log_line(std::string_view what, std::string_view text) {
  write_line(log_text(now_millis(), nullptr, what, text));
}

void log_line(const LogRequest& request, std::string_view what, std::string_view text) {
  write_line(log_text(now_millis(), &request, what, text));
}

}  // namespace quarn
