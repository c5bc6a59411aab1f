#include "auth/mail/mailbox.h"

#include <cstring>
#include <vector>

#include "common/utf8.h"

namespace quarn::mail {
namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// atext of RFC 5322; bytes of non-ASCII characters count too (RFC 6532).
bool is_atext(unsigned char c) {
  return c >= 0x80 || is_ascii_alnum(c) || (c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c));
}

// C0 controls, DEL and the C1 controls, which no part of a mailbox may hold.
bool has_control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = decode_utf8(s, i);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

bool is_atom(std::string_view s, bool dots_inside) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!is_atext(c) && !(dots_inside && c == '.')) return false;
  }
  return true;
}

bool is_dot_atom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  if (s.find("..") != std::string_view::npos) return false;
  return is_atom(s, true);
}

// The length of the quoted string at the start of `s` (0 when there is none); its content,
// with the backslashes of quoted pairs removed, goes to `content`.
std::size_t quoted_string(std::string_view s, std::string* content) {
  if (s.empty() || s.front() != '"') return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') return i + 1;
    if (c == '\\') {
      if (++i == s.size()) return 0;
      c = s[i];
    }
    if (content) content->push_back(c);
  }
  return 0;
}

bool is_host_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
    return false;
  for (unsigned char c : label) {
    if (c < 0x80 && !is_ascii_alnum(c) && c != '-') return false;
  }
  return true;
}

bool is_domain(std::string_view d) {
  if (d.size() >= 2 && d.front() == '[' && d.back() == ']') {
    // An address literal: visible ASCII except brackets and backslash.
    for (unsigned char c : d.substr(1, d.size() - 2)) {
      if (c < 33 || c > 126 || c == '[' || c == ']' || c == '\\') return false;
    }
    return d.size() > 2;
  }
  if (d.empty() || d.size() > 255) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = d.find('.', start);
    if (!is_host_label(d.substr(start, dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool is_addr_spec(std::string_view s) {
  std::size_t local_end = quoted_string(s, nullptr);
  if (local_end == 0) {
    local_end = s.find('@');
    if (local_end == std::string_view::npos || !is_dot_atom(s.substr(0, local_end))) return false;
  }
  if (local_end >= s.size() || s[local_end] != '@') return false;
  return is_domain(s.substr(local_end + 1));
}

// A display name: words (atoms, which may hold dots as older mail writes names, or quoted
// strings) separated by spaces. Gives the words joined by single spaces.
std::optional<std::string> phrase(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (std::size_t n = quoted_string(s.substr(i), &word)) {
      i += n;
    } else {
      std::size_t end = s.find_first_of(" \"", i);
      if (end == std::string_view::npos) end = s.size();
      if (!is_atom(s.substr(i, end - i), true)) return std::nullopt;
      word = s.substr(i, end - i);
      i = end;
    }
    // Words must be separated: `"a"b` is not two words.
    if (i < s.size() && s[i] != ' ') return std::nullopt;
    words.push_back(std::move(word));
  }
  std::string joined;
  for (const std::string& w : words) {
    if (!joined.empty()) joined += ' ';
    joined += w;
  }
  return joined;
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<Mailbox> parse_mailbox(std::string_view text) {
  if (!is_valid_utf8(text) || has_control_character(text)) return std::nullopt;
  text = trim_spaces(text);
  if (!text.ends_with('>')) {
    if (!is_addr_spec(text)) return std::nullopt;
    return Mailbox{{}, std::string(text)};
  }
  // The angle bracket that opens the address is the first one outside a quoted string.
  std::size_t open = 0;
  while (open < text.size() && text[open] != '<') {
    if (text[open] == '"') {
      std::size_t n = quoted_string(text.substr(open), nullptr);
      if (n == 0) return std::nullopt;
      open += n;
    } else {
      ++open;
    }
  }
  if (open == text.size()) return std::nullopt;
  std::string_view address = text.substr(open + 1, text.size() - open - 2);
  if (!is_addr_spec(address)) return std::nullopt;
  std::optional<std::string> name = phrase(text.substr(0, open));
  if (!name) return std::nullopt;
  return Mailbox{std::move(*name), std::string(address)};
}

std::optional<Mailbox> parse_address(std::string_view text) {
  if (!is_valid_utf8(text) || has_control_character(text)) return std::nullopt;
  text = trim_spaces(text);
  if (!is_addr_spec(text)) return std::nullopt;
  return Mailbox{{}, std::string(text)};
}

std::string_view address_domain(const Mailbox& mailbox) {
  std::string_view a = mailbox.address;
  return a.substr(a.rfind('@') + 1);
}

}  // namespace quarn::mail
