#include "json/indent.h"

namespace quarn::json {

void Indenter::newline(std::string& out) const {
  out.push_back('\n');
  out.append(depth_ * 2, ' ');
}

void Indenter::add(std::string& out, std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size()) {
    if (in_string_) {
      // Copies the run up to the next quote or backslash at once.
      std::size_t j = i;
      if (escaped_) {
        escaped_ = false;
        ++j;
      }
      while (j < piece.size() && piece[j] != '"' && piece[j] != '\\') ++j;
      if (j < piece.size()) {
        if (piece[j] == '\\') {
          escaped_ = true;
        } else {
          in_string_ = false;
        }
        ++j;
      }
      out.append(piece.substr(i, j - i));
      i = j;
      continue;
    }
    const char c = piece[i++];
    if (opened_) {
      opened_ = false;
      if (c == '}' || c == ']') {
        --depth_;
        out.push_back(c);
        continue;
      }
      newline(out);
    }
    switch (c) {
      case '{':
      case '[':
        out.push_back(c);
        ++depth_;
        opened_ = true;
        break;
      case '}':
      case ']':
        --depth_;
        newline(out);
        out.push_back(c);
        break;
      case ',':
        out.push_back(',');
        newline(out);
        break;
      case ':':
        out.append(": ");
        break;
      case '"':
        out.push_back('"');
        in_string_ = true;
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace quarn::json
