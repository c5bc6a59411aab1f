// The wire form of a message: 7-bit lines a server cannot mangle, and no way for a subject or a
// name to start a header of its own. Decoding is shown against a real receiver (send_mail_test).
#include "auth/mail/message.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>

#include "common/utf8.h"

namespace quarn::mail {
namespace {

std::vector<std::string_view> crlf_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string_view::npos;
       start = end + 2, end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the message must end with CRLF";
  return lines;
}

TEST(Message, EveryLineIsShortSevenBitTextEndingInCrlf) {
  const std::string subject =
      "Passwort für Quarn Trovik zurücksetzen — ein sehr langer Betreff mit Umlauten äöüß und "
      "einem Zeichen außerhalb der Grundebene 🔑, das nicht zerschnitten werden darf";
  const std::string body = std::string(300, 'x') + "\nÜber diesen Link:\nhttps://x/y\n";
  std::string m = assemble_message({.from = {"Jörg Müller-Lüdenscheidt von und zu Überlingen",
                                             "a-rather-long-sender-address@mail.quarn.test"},
                                    .to = {"", "ada@example.org"},
                                    .subject = subject,
                                    .body = body,
                                    .date = 1'700'000'000,
                                    .message_id = "abc"});
  for (std::string_view line : crlf_lines(m)) {
    EXPECT_LE(line.size(), 78u) << line;
    for (unsigned char c : line) {
      ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << int(c) << " in: " << line;
    }
  }
  EXPECT_TRUE(m.starts_with("Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n")) << m;
  EXPECT_NE(m.find("\r\nMessage-ID: <abc@mail.quarn.test>\r\n"), std::string::npos);
  EXPECT_NE(m.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n"),
            std::string::npos);
}

// Each encoded word must decode on its own: a character cut in two would show as garbage in
// readers that decode word by word.
TEST(Message, EncodedWordsHoldWholeCharacters) {
  const std::string text = "äöü🔑€ß" + std::string(30, 'x') + "🔑🔑🔑🔑🔑🔑🔑🔑🔑🔑🔑🔑🔑🔑🔑";
  const std::string encoded = encode_header_text(text);
  std::string joined;
  std::size_t at = 0;
  while ((at = encoded.find("=?UTF-8?B?", at)) != std::string::npos) {
    at += 10;
    const std::size_t end = encoded.find("?=", at);
    const std::string b64 = encoded.substr(at, end - at);
    std::string bytes(b64.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()),
                            static_cast<int>(b64.size()));
    ASSERT_GE(n, 0);
    bytes.resize(static_cast<std::size_t>(n) - std::count(b64.begin(), b64.end(), '='));
    EXPECT_TRUE(is_valid_utf8(bytes)) << b64;
    joined += bytes;
    at = end + 2;
  }
  EXPECT_EQ(joined, text);
}

TEST(Message, HeaderTextCannotStartAHeaderOfItsOwn) {
  std::string m = assemble_message({.from = {"Evil\r\nBcc: x@y.example", "noreply@quarn.test"},
                                    .to = {"", "ada@example.org"},
                                    .subject = "Hi\r\nBcc: someone@else.example",
                                    .body = "text\n",
                                    .date = 0,
                                    .message_id = "id"});
  EXPECT_EQ(m.find("\r\nBcc:"), std::string::npos) << m;
  // The subject went out as encoded words, not as raw text.
  EXPECT_NE(m.find("\r\nSubject: =?UTF-8?B?"), std::string::npos) << m;
}

TEST(Message, PlainAsciiHeadersStayReadable) {
  EXPECT_EQ(encode_header_text("Confirm your email address"), "Confirm your email address");
  EXPECT_EQ(mailbox_header({"Quarn Trovik", "noreply@quarn.test"}),
            "Quarn Trovik <noreply@quarn.test>");
  EXPECT_EQ(mailbox_header({"Trovik, Quarn \"Q\"", "q@quarn.test"}),
            "\"Trovik, Quarn \\\"Q\\\"\" <q@quarn.test>");
  EXPECT_EQ(mailbox_header({"", "q@quarn.test"}), "q@quarn.test");
  // Text that merely looks encoded is encoded, so a reader shows it as it was.
  EXPECT_TRUE(encode_header_text("=?UTF-8?B?eA==?=").starts_with("=?UTF-8?B?"));
}

}  // namespace
}  // namespace quarn::mail
