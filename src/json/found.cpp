/*
 * Words the refusal of a value: one group of functions renders the value that was met, and the
 * templates join that rendering to what was expected. found_value picks the renderer by kind, and
 * the text reader calls the same renderers directly, so both describe a value alike. No state is
 * kept between calls.
 */
#include "json/found.h"

#include <cstdio>

#include "json/number.h"
#include "json/value.h"
#include "json/writer.h"

namespace quarn::json {
namespace {

void append_code(std::string& out, unsigned code) {
  // Three characters of prefix, at most eight hex digits of a 32-bit code, the brace and the
  // terminator make 13 bytes, so nothing is cut off.
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "\\u{%x}", code);
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string found_string(std::string_view s) {
  std::string out = "string \"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out.append("\\\"");
        continue;
      case '\\':
        out.append("\\\\");
        continue;
      case '\n':
        out.append("\\n");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      case '\t':
        out.append("\\t");
        continue;
      case '\0':
        out.append("\\0");
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      append_code(out, c);
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      // The C1 controls have no printable form either.
      append_code(out, static_cast<unsigned char>(s[++i]));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

std::string found_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

std::string found_value(const Value& v) {
  ParsedNumber n;
  // Numbers go first: the switch has no case for them, and its default would call them null.
  if (number_of(v, n)) return found_number(n);
  switch (v.kind()) {
    case Value::Kind::kBool:
      return found_bool(v.as_bool());
    case Value::Kind::kString:
      return found_string(v.as_string());
    case Value::Kind::kArray:
      return "sequence";
    case Value::Kind::kObject:
      return "map";
    default:
      return "null";
  }
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string s = "invalid type: ";
  s.append(found).append(", expected ").append(expected);
  return s;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string s = "invalid value: ";
  s.append(found).append(", expected ").append(expected);
  return s;
}

std::string unknown_variant(std::string_view word, std::span<const std::string_view> words) {
  std::string s = "unknown variant `";
  s.append(word).append("`, expected ");
  if (words.empty()) return s.append("nothing");
  // Two words read "`a` or `b`", three read "one of `a`, `b`, `c`".
  if (words.size() == 2) {
    return s.append("`").append(words[0]).append("` or `").append(words[1]).append("`");
  }
  s.append(words.size() == 1 ? "`" : "one of `");
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) s.append("`, `");
    s.append(words[i]);
  }
  return s.append("`");
}

}  // namespace quarn::json
