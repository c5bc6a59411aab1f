/*
 * Re-indents compact JSON in one pass, one character at a time outside strings and in runs inside
 * them. The state between characters lives in the Indenter, so pieces must be added in text order
 * to the same object. The brackets must balance, since each closing one lowers the depth
 * unchecked.
 */
#include "json/indent.h"

#include <algorithm>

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
      // The character after a backslash is copied untested, even when the backslash ended the
      // previous piece; otherwise a split \" would close the string.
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
    // The line break after an opening bracket waits for the next character, so [] stays together
    // while [1 breaks before the 1.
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

LayoutSize layout_size(std::string_view compact) {
  constexpr std::size_t kPiece = 64 * 1024;
  LayoutSize size;
  // One Indenter serves all the pieces, because a cut may fall inside a string or an escape.
  Indenter indenter;
  std::string laid_out;
  for (std::size_t at = 0; at < compact.size(); at += kPiece) {
    laid_out.clear();
    indenter.add(laid_out, compact.substr(at, kPiece));
    size.bytes += laid_out.size();
    // Compact JSON has no line break of its own (its strings write them as \n).
    size.lines += static_cast<uint64_t>(std::count(laid_out.begin(), laid_out.end(), '\n'));
  }
  return size;
}

}  // namespace quarn::json
