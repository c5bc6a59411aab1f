/*
 * Encodes byte by byte onto the end of the caller's string, so a field list needs no temporary for
 * each key or value.
 */
#include "http_client/form.h"

namespace quarn::http_client {

void append_form_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Unsigned, so that `c >> 4` cannot go negative for bytes above 0x7F: 0xC3 becomes %C3.
  for (unsigned char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '*' || c == '-' || c == '.' || c == '_';
    if (keep) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_form_encoded(out, text);
  return out;
}

std::string form_encode_fields(const FormFields& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    // Even an empty pair leaves '=' in `out`, so every later pair gets its '&'.
    if (!out.empty()) out += '&';
    append_form_encoded(out, key);
    out += '=';
    append_form_encoded(out, value);
  }
  return out;
}

}  // namespace quarn::http_client
