#include "auth/mail/message.h"

#include <openssl/evp.h>

#include "common/clock.h"
#include "common/utf8.h"

namespace quarn::mail {
namespace {

constexpr std::size_t kBase64LineLength = 76;
// Mail lines should stay within 78 characters. 42 bytes become 56 base64 characters; with
// "=?UTF-8?B?" and "?=" a word is 68 long and fits after "Subject: ".
constexpr std::size_t kLineLimit = 78;
constexpr std::size_t kWordBytes = 42;

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool is_plain_header_text(std::string_view text, std::size_t room) {
  if (text.size() > room || text.find("=?") != std::string_view::npos) return false;
  if (text.starts_with(' ') || text.ends_with(' ')) return false;
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

bool is_visible_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

bool is_atom_or_space(std::string_view text) {
  static constexpr std::string_view kSpecials = "()<>[]:;@\\,.\"";
  for (char c : text) {
    if (kSpecials.find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string crlf_lines(std::string_view body) {
  std::string out;
  out.reserve(body.size() + body.size() / 32);
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) out += '\r';
    out += body[i];
  }
  return out;
}

// "Tue, 14 Nov 2023 22:13:20 +0000".
std::string rfc5322_date(int64_t unix_seconds) { return utc_date_text(unix_seconds) + " +0000"; }

// UTF-8 "B" encoded words of at most 75 characters, one per line after the first. Whole
// characters only, so that each word decodes on its own.
std::string encoded_words(std::string_view text) {
  std::string out;
  const bool valid = is_valid_utf8(text);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size()) {
      std::size_t next = end;
      if (valid) {
        decode_utf8(text, next);
      } else {
        ++next;
      }
      if (next - start > kWordBytes) break;
      end = next;
    }
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?";
    out += base64(text.substr(start, end - start));
    out += "?=";
    start = end;
  }
  return out;
}

}  // namespace

std::string encode_header_text(std::string_view text) {
  // "Subject: " and the longest header name we write leave 68 characters on the first line.
  if (is_plain_header_text(text, 68)) return std::string(text);
  return encoded_words(text);
}

std::string mailbox_header(const Mailbox& mailbox) {
  if (mailbox.display_name.empty()) return mailbox.address;
  std::string out;
  const std::string& name = mailbox.display_name;
  if (!is_visible_ascii(name) || name.find("=?") != std::string::npos) {
    out = encoded_words(name);
    // The address goes on a line of its own when it would make the last word's line too long
    // ("From: " before the first).
    const std::size_t newline = out.rfind('\n');
    const std::size_t last_line =
        newline == std::string::npos ? 6 + out.size() : out.size() - newline - 1;
    if (last_line + 3 + mailbox.address.size() > kLineLimit) {
      out += "\r\n <";
      out += mailbox.address;
      out += '>';
      return out;
    }
  } else if (is_atom_or_space(name)) {
    out = name;
  } else {
    out = "\"";
    for (char c : name) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += " <";
  out += mailbox.address;
  out += '>';
  return out;
}

std::string assemble_message(const MessageParts& parts) {
  std::string m;
  m += "Date: " + rfc5322_date(parts.date) + "\r\n";
  m += "From: " + mailbox_header(parts.from) + "\r\n";
  m += "To: " + mailbox_header(parts.to) + "\r\n";
  m += "Subject: " + encode_header_text(parts.subject) + "\r\n";
  m += "Message-ID: <";
  m += parts.message_id;
  m += '@';
  m += address_domain(parts.from);
  m += ">\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: text/plain; charset=utf-8\r\n";
  m += "Content-Transfer-Encoding: base64\r\n";
  m += "\r\n";
  const std::string encoded = base64(crlf_lines(parts.body));
  for (std::size_t i = 0; i < encoded.size(); i += kBase64LineLength) {
    m += std::string_view(encoded).substr(i, kBase64LineLength);
    m += "\r\n";
  }
  return m;
}

}  // namespace quarn::mail
