#include "auth/pages/release_download.h"

#include <optional>
#include <string>

#include "auth/pages/frame.h"
#include "auth/pages/release_files.h"
#include "common/utf8.h"

namespace quarn::pages {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// C0 and C1 controls and DEL.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

bool is_release_name(std::string_view name) {
  if (name.empty() || name.front() == '.' || !is_valid_utf8(name)) return false;
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return false;
  for (std::size_t pos = 0; pos < name.size();) {
    char32_t c = decode_utf8(name, pos);
    if (c == '/' || c == '\\' || is_control(c)) return false;
  }
  return true;
}

http::Response serve_release_file(std::string_view name) {
  if (!is_release_name(name)) {
    return http::html_page(message_page("That download does not exist."));
  }
  // The name is one plain component, so the file is the folder's own entry and nothing else.
  std::optional<std::string> bytes = read_regular_file(releases_folder() / std::string(name));
  if (!bytes) return http::html_page(message_page("That download is unavailable right now."));
  // The name holds no control character, so it stands unescaped in a valid header value.
  std::string disposition = "attachment; filename=\"";
  disposition += name;
  disposition += '"';
  http::Response answer;
  answer.headers.add("Content-Type", "application/octet-stream");
  answer.headers.add("Content-Disposition", std::move(disposition));
  answer.body = std::move(*bytes);
  return answer;
}

}  // namespace quarn::pages
