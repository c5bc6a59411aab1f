#include "auth/server/http/head_text.h"

namespace quarn::http {

bool has_folded_line(std::string_view received) {
  // The head ends with an empty line; what follows is the body or the next request.
  const std::size_t end = received.find("\r\n\r\n");
  const std::size_t limit = end == std::string_view::npos ? received.size() : end + 2;
  for (std::size_t i = received.find('\n'); i < limit; i = received.find('\n', i + 1)) {
    if (i + 1 < received.size() && (received[i + 1] == ' ' || received[i + 1] == '\t')) {
      return true;
    }
  }
  return false;
}

bool request_line_ended(std::string_view received, std::size_t limit) {
  return received.substr(0, limit).find('\n') != std::string_view::npos;
}

}  // namespace quarn::http
