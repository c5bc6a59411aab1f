#include "common/log_line.h"

#include <cstdio>

namespace quarn {

std::string log_text(std::string_view prefix, std::string_view text) {
  std::string line(prefix);
  line.reserve(prefix.size() + text.size() + 1);
  for (unsigned char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      line += hex;
    } else {
      line += static_cast<char>(c);
    }
  }
  line += '\n';
  return line;
}

void log_line(std::string_view prefix, std::string_view text) {
  const std::string line = log_text(prefix, text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace quarn
