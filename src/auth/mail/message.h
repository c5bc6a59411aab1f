#pragma once
// The text of one plain-text mail as it goes over the wire. Everything in it is 7-bit ASCII in
// lines of at most 78 characters, so any server carries it unchanged: non-ASCII header text as
// RFC 2047 encoded words, the body in base64.
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/mail/mailbox.h"

namespace quarn::mail {

// The text as it is when it is short visible ASCII, else as UTF-8 "B" encoded words of at most
// 75 characters each, folded onto continuation lines. Characters are never split between words.
std::string encode_header_text(std::string_view text);

// The mailbox as a header value; a display name is quoted or encoded where it needs to be.
std::string mailbox_header(const Mailbox& mailbox);

struct MessageParts {
  Mailbox from;
  Mailbox to;
  std::string_view subject;
  std::string_view body;        // UTF-8 with "\n" line breaks
  int64_t date = 0;             // Unix seconds, written in UTC
  std::string_view message_id;  // the part before the "@" of the Message-ID
};

// Date, From, To, Subject, Message-ID, MIME-Version, Content-Type "text/plain; charset=utf-8",
// Content-Transfer-Encoding base64, then the body with its line breaks made CRLF.
std::string assemble_message(const MessageParts& parts);

}  // namespace quarn::mail
