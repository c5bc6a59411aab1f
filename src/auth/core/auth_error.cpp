/*
 * Brings failures into AuthError and gives them two text forms, one for pages and one for the
 * console driver. Database errors become Internal with their own text, which debug_string prints
 * but user_message replaces with a general sentence.
 */
#include "auth/core/auth_error.h"

#include <cstdio>

#include "common/utf8.h"

namespace quarn::auth {
namespace {

void append_escaped(std::string& out, std::string_view text) {
  // Invalid UTF-8 is replaced first, so the decoding loop below meets only valid sequences.
  const std::string checked = is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
  std::string_view s = checked;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t start = pos;
    char32_t c = decode_utf8(s, pos);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          // Other characters keep their original bytes, from `start` to where decoding moved
          // `pos`.
          out.append(s.substr(start, pos - start));
        }
    }
  }
}

}  // namespace

AuthError storage_error(db::Error e) { return AuthError::internal(e.text()); }

std::string user_message(const AuthError& e) {
  switch (e.kind) {
    case AuthError::Kind::Validation:
    case AuthError::Kind::Conflict:
      return e.message;
    case AuthError::Kind::InvalidCredentials:
      return "Email or password is incorrect.";
    // Leaves the switch for the general sentence, so the internal text stays off the page.
    case AuthError::Kind::Internal:
      break;
  }
  return "Something went wrong. Please try again.";
}

std::string debug_string(const AuthError& e) {
  const char* name = "Internal";
  switch (e.kind) {
    case AuthError::Kind::Validation:
      name = "Validation";
      break;
    case AuthError::Kind::Conflict:
      name = "Conflict";
      break;
    case AuthError::Kind::InvalidCredentials:
      // This kind carries no message, so it prints without the parentheses and quotes.
      return "InvalidCredentials";
    case AuthError::Kind::Internal:
      break;
  }
  std::string out = name;
  out += "(\"";
  append_escaped(out, e.message);
  out += "\")";
  return out;
}

}  // namespace quarn::auth
