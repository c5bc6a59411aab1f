#include "analyzer/code_scan.h"

#include <algorithm>
#include <array>

namespace quarn::analyzer {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// A byte that can continue a name: ASCII letters, digits, '_', '$' and every byte of a
// multi-byte character.
bool is_name_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
         u == '_' || u == '$';
}

bool name_ends_before(std::string_view line, std::size_t i) {
  return i > 0 && is_name_byte(line[i - 1]);
}

// The position after the quote that closes the one at `i` on the same line, a backslash
// escaping the next character; npos when the line does not close it.
std::size_t quoted_end(std::string_view line, std::size_t i) {
  const char quote = line[i];
  for (std::size_t j = i + 1; j < line.size(); ++j) {
    if (line[j] == '\\') {
      ++j;
    } else if (line[j] == quote) {
      return j + 1;
    }
  }
  return npos;
}

// Byte length of the UTF-8 character a lead byte opens.
std::size_t char_width(unsigned char lead) {
  return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

// Rust: the end of the character literal whose quote is at `i`, or npos for a lifetime ('a).
std::size_t rust_char_end(std::string_view line, std::size_t i) {
  if (i + 1 >= line.size()) return npos;
  if (line[i + 1] == '\\') return quoted_end(line, i);
  const std::size_t close = i + 1 + char_width(static_cast<unsigned char>(line[i + 1]));
  return close < line.size() && line[close] == '\'' ? close + 1 : npos;
}

// JavaScript: whether a '/' at `i` starts a regular expression rather than dividing, judged by
// what comes before it on the line: an operator, an opening bracket, a keyword or nothing.
bool regex_may_start(std::string_view line, std::size_t i) {
  std::size_t j = i;
  while (j > 0 && (line[j - 1] == ' ' || line[j - 1] == '\t')) --j;
  if (j == 0) return true;
  const char before = line[j - 1];
  if (is_name_byte(before)) {
    std::size_t start = j;
    while (start > 0 && is_name_byte(line[start - 1])) --start;
    static constexpr std::array<std::string_view, 14> kKeywords{
        "return", "typeof", "instanceof", "in", "of",   "new",   "delete",
        "void",   "throw",  "case",       "do", "else", "yield", "await"};
    const std::string_view word = line.substr(start, j - start);
    return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
  }
  return before != ')' && before != ']' && before != '}' && before != '"' && before != '\'' &&
         before != '`';
}

// The position after a regular expression whose '/' is at `i`, or npos when the line does not
// close it (then the '/' was a division after all).
std::size_t regex_end(std::string_view line, std::size_t i) {
  bool in_class = false;
  for (std::size_t j = i + 1; j < line.size(); ++j) {
    const char c = line[j];
    if (c == '\\') {
      ++j;
    } else if (c == '[') {
      in_class = true;
    } else if (c == ']') {
      in_class = false;
    } else if (c == '/' && !in_class) {
      return j + 1;
    }
  }
  return npos;
}

// C++: the position after the '(' of a raw string R"x( at `i` (the 'R'), with what closes it,
// or npos when there is none.
std::size_t cpp_raw_start(std::string_view line, std::size_t i, std::string& end) {
  if (i + 1 >= line.size() || line[i + 1] != '"') return npos;
  // The prefix may be u8, u, U or L; a longer name ending in R is no prefix.
  std::size_t start = i;
  while (start > 0 && is_name_byte(line[start - 1])) --start;
  const std::string_view prefix = line.substr(start, i - start);
  if (!prefix.empty() && prefix != "u8" && prefix != "u" && prefix != "U" && prefix != "L") {
    return npos;
  }
  constexpr std::size_t kMaxDelimiter = 16;
  for (std::size_t j = i + 2; j < line.size() && j <= i + 2 + kMaxDelimiter; ++j) {
    const char c = line[j];
    if (c == '(') {
      end = ")";
      end.append(line.substr(i + 2, j - i - 2));
      end += '"';
      return j + 1;
    }
    if (c == ' ' || c == ')' || c == '\\' || c == '"') return npos;
  }
  return npos;
}

// Rust: the position after the opening quote of a raw string r"..." or r#"..."# at `i` (the
// 'r'), with what closes it, or npos.
std::size_t rust_raw_start(std::string_view line, std::size_t i, std::string& end) {
  std::size_t j = i + 1;
  while (j < line.size() && line[j] == '#') ++j;
  if (j >= line.size() || line[j] != '"') return npos;
  end = "\"";
  end.append(j - i - 1, '#');
  return j + 1;
}

// What a byte of code can be: where code may turn into something else in a language (or, for
// '{' and '}', leave a template's expression), a bracket, both or neither. Bytes that are
// neither are passed over without a look.
enum : uint8_t { kPlain = 0, kTurn = 1, kBracket = 2 };

const std::array<uint8_t, 256>& byte_classes(Language language) {
  static const auto tables = [] {
    std::array<std::array<uint8_t, 256>, 7> t{};
    for (std::size_t l = 0; l < t.size(); ++l) {
      const auto language = static_cast<Language>(l);
      std::string_view turns = "\"'";
      switch (language) {
        case Language::python:
          turns = "\"'#";
          break;
        case Language::javascript:
          turns = "\"'/`{}";
          break;
        case Language::rust:
          turns = "\"'/rb";
          break;
        case Language::go:
          turns = "\"'/`";
          break;
        case Language::jvm:
          turns = "\"'/@";
          break;
        case Language::c_family:
          turns = "\"'/R";
          break;
        case Language::other:
          turns = "";
          break;
      }
      for (const char c : turns) t[l][static_cast<unsigned char>(c)] |= kTurn;
      for (const char c : std::string_view("()[]{}?")) {
        t[l][static_cast<unsigned char>(c)] |= kBracket;
      }
    }
    return t;
  }();
  return tables[static_cast<std::size_t>(language)];
}

}  // namespace

CodeScanner::CodeScanner(Language language) : language_(language) {}

bool CodeScanner::scan(std::string_view line, std::vector<std::string_view>& code,
                       std::vector<Bracket>* brackets) {
  if (language_ == Language::other) {
    if (!line.empty()) code.push_back(line);
    return false;
  }
  const bool began_inside = open_ != Open::nothing;
  std::size_t i = 0;
  std::size_t segment = 0;
  while (i < line.size()) {
    if (open_ == Open::nothing) {
      i = scan_code(line, i, segment, code, brackets);
    } else {
      i = scan_open(line, i);
      segment = i;
    }
  }
  return began_inside;
}

std::size_t CodeScanner::scan_code(std::string_view line, std::size_t i, std::size_t& segment,
                                   std::vector<std::string_view>& code,
                                   std::vector<Bracket>* brackets) {
  const std::size_t n = line.size();
  const auto flush = [&](std::size_t end) {
    if (end > segment) code.push_back(line.substr(segment, end - segment));
  };
  // Leaves code for the rest of the line, whose part from `at` is no code.
  const auto rest_is_not_code = [&](std::size_t at) {
    flush(at);
    segment = n;
    return n;
  };
  // Opens what a later line may close; the text from `at` on is not code.
  const auto open = [&](std::size_t at, Open what, std::size_t after) {
    flush(at);
    open_ = what;
    return after;
  };
  const bool python = language_ == Language::python;
  const std::array<uint8_t, 256>& classes = byte_classes(language_);
  while (i < n) {
    uint8_t what = kPlain;
    while (i < n && (what = classes[static_cast<unsigned char>(line[i])]) == kPlain) ++i;
    if (i == n) break;
    const char c = line[i];
    if ((what & kBracket) && brackets) brackets->push_back(Bracket{i, c});
    if (!(what & kTurn)) {
      ++i;
      continue;
    }
    std::size_t skip_to = npos;  // set for a literal or comment that ends on this line
    switch (c) {
      case '/':
        if (python || i + 1 >= n) break;
        if (line[i + 1] == '/') return rest_is_not_code(i);
        if (line[i + 1] == '*') {
          comment_depth_ = 1;
          return open(i, Open::block_comment, i + 2);
        }
        if (language_ == Language::javascript && regex_may_start(line, i)) {
          skip_to = regex_end(line, i);
        }
        break;
      case '#':
        if (python) return rest_is_not_code(i);
        break;
      case '"':
      case '\'':
        if ((python || (language_ == Language::jvm && c == '"')) &&
            line.substr(i, 3) == std::string_view(c == '"' ? "\"\"\"" : "'''")) {
          quote_ = c;
          return open(i, Open::triple_quote, i + 3);
        }
        if (language_ == Language::rust) {
          if (c == '"') return open(i, Open::string, i + 1);
          skip_to = rust_char_end(line, i);
          break;
        }
        skip_to = quoted_end(line, i);
        // A string the line does not close ends with it; a lone apostrophe (a digit separator,
        // a word in a template of another language) is code.
        if (skip_to == npos && (c == '"' || python || language_ == Language::javascript)) {
          return rest_is_not_code(i);
        }
        break;
      case '`':
        if (language_ == Language::javascript || language_ == Language::go) {
          return open(i, Open::backtick, i + 1);
        }
        break;
      case 'r':
      case 'b':
        if (language_ == Language::rust && !name_ends_before(line, i)) {
          std::size_t r = i;
          if (c == 'b' && i + 1 < n) {
            if (line[i + 1] == '"') return open(i, Open::string, i + 2);
            if (line[i + 1] == '\'') {
              skip_to = rust_char_end(line, i + 1);
              break;
            }
            r = line[i + 1] == 'r' ? i + 1 : npos;
          }
          const std::size_t after = r == npos ? npos : rust_raw_start(line, r, raw_end_);
          if (after != npos) return open(i, Open::raw_string, after);
        }
        break;
      case 'R':
        if (language_ == Language::c_family) {
          const std::size_t after = cpp_raw_start(line, i, raw_end_);
          if (after != npos) return open(i, Open::raw_string, after);
        }
        break;
      case '@':
        if (language_ == Language::jvm && i + 1 < n && line[i + 1] == '"') {
          return open(i, Open::verbatim, i + 2);
        }
        break;
      case '{':
        if (!template_braces_.empty()) ++template_braces_.back();
        break;
      case '}':
        if (!template_braces_.empty()) {
          if (template_braces_.back() == 0) {
            // The brace that ends a template's expression is the template's, not code's.
            if (brackets) brackets->pop_back();
            template_braces_.pop_back();
            return open(i, Open::backtick, i + 1);
          }
          --template_braces_.back();
        }
        break;
      default:
        break;
    }
    if (skip_to != npos) {
      flush(i);
      i = segment = skip_to;
    } else {
      ++i;
    }
  }
  flush(n);
  segment = n;
  return n;
}

std::size_t CodeScanner::scan_open(std::string_view line, std::size_t i) {
  const std::size_t n = line.size();
  const auto close = [&](std::size_t after) {
    open_ = Open::nothing;
    return after;
  };
  switch (open_) {
    case Open::block_comment:
      for (; i + 1 < n; ++i) {
        if (line[i] == '*' && line[i + 1] == '/') {
          if (--comment_depth_ == 0) return close(i + 2);
          ++i;
        } else if (line[i] == '/' && line[i + 1] == '*' && language_ == Language::rust) {
          ++comment_depth_;
          ++i;
        }
      }
      return n;
    case Open::string:
      for (; i < n; ++i) {
        if (line[i] == '\\') {
          ++i;
        } else if (line[i] == '"') {
          return close(i + 1);
        }
      }
      return n;
    case Open::triple_quote: {
      const bool escapes = language_ == Language::python;
      for (; i < n; ++i) {
        if (escapes && line[i] == '\\') {
          ++i;
        } else if (line[i] == quote_ && i + 2 < n && line[i + 1] == quote_ &&
                   line[i + 2] == quote_) {
          return close(i + 3);
        }
      }
      return n;
    }
    case Open::raw_string: {
      const std::size_t end = line.find(raw_end_, i);
      return end == npos ? n : close(end + raw_end_.size());
    }
    case Open::verbatim:
      for (; i < n; ++i) {
        if (line[i] != '"') continue;
        if (i + 1 < n && line[i + 1] == '"') {
          ++i;
        } else {
          return close(i + 1);
        }
      }
      return n;
    case Open::backtick:
      for (; i < n; ++i) {
        const char c = line[i];
        if (language_ == Language::go) {
          if (c == '`') return close(i + 1);
        } else if (c == '\\') {
          ++i;
        } else if (c == '`') {
          return close(i + 1);
        } else if (c == '$' && i + 1 < n && line[i + 1] == '{') {
          template_braces_.push_back(0);
          return close(i + 2);
        }
      }
      return n;
    case Open::nothing:
      break;
  }
  return i;
}

}  // namespace quarn::analyzer
