#include <gtest/gtest.h>

#include <string>

#include "common/log_line.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn {
namespace {

TEST(Utf8, ValidationTable) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii text, long enough to take the fast path", true},
      {"m\xC3\xBCller", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},          // overlong slash
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"abc\xC3", false},           // truncated at the end
      {"Latin-1 caf\xE9 here", false},
      {std::string("nul\0inside", 10), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, DecodeEncodeCountAndLossy) {
  std::string s = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::size_t pos = 0;
  std::u32string decoded;
  while (pos < s.size()) decoded.push_back(decode_utf8(s, pos));
  EXPECT_EQ(decoded, (std::u32string{U'a', 0xFC, 0x20AC, 0x1F600}));
  std::string back;
  for (char32_t c : decoded) append_utf8(back, c);
  EXPECT_EQ(back, s);
  EXPECT_EQ(count_scalars(s), 4u);
  // One replacement per maximal invalid subpart.
  EXPECT_EQ(utf8_lossy("caf\xE9!"), "caf\xEF\xBF\xBD!");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Unicode, FullCaseMapping) {
  EXPECT_EQ(to_lower("Src/Main.RS"), "src/main.rs");
  EXPECT_EQ(to_lower("M\xC3\x9C"
                     "LLER@X"),
            "m\xC3\xBCller@x");                                 // MÜLLER
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");                 // İ maps to two characters
  EXPECT_EQ(to_lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // final sigma
  EXPECT_EQ(to_upper("stra\xC3\x9F"
                     "e"),
            "STRASSE");
}

TEST(Unicode, PropertiesAndTrim) {
  EXPECT_TRUE(is_white_space(U' '));
  EXPECT_TRUE(is_white_space(0x0B));
  EXPECT_TRUE(is_white_space(0x3000));
  EXPECT_FALSE(is_white_space(0x200B));  // zero width space is not White_Space
  EXPECT_TRUE(is_alphabetic(0xE9));
  EXPECT_TRUE(is_alphabetic(0x4E2D));
  EXPECT_FALSE(is_alphabetic(U'_'));
  EXPECT_TRUE(is_numeric(0x0663));  // Arabic-Indic three
  EXPECT_TRUE(is_numeric(0x2167));  // Roman numeral eight
  EXPECT_TRUE(is_numeric(0xBD));    // one half
  EXPECT_FALSE(is_numeric(U'x'));
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 a b\t\n"), "a b");
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(trim_leading_white_space("\xE3\x80\x80 \x0B a b\t\n"), "a b\t\n");
  EXPECT_EQ(trim_leading_white_space("\xC3\xA9 "), "\xC3\xA9 ");
  EXPECT_EQ(trim_leading_white_space(" \t "), "");
}

TEST(Unicode, InvisibleOrControl) {
  // Controls, bidirectional controls and marks, zero-width and filler characters, separators,
  // variation selectors and tags; then characters that draw something, spaces included.
  for (char32_t c :
       {0x00,   0x09,   0x0A,   0x0D,   0x1F,   0x7F,   0x85,   0x9F,    0xAD,   0x061C,
        0x115F, 0x180E, 0x200B, 0x200D, 0x200E, 0x200F, 0x202A, 0x202E,  0x2028, 0x2029,
        0x2060, 0x2066, 0x2069, 0x3164, 0xFE0F, 0xFEFF, 0xFFF9, 0xE0001, 0xE0041}) {
    EXPECT_TRUE(is_invisible_or_control(c)) << std::hex << static_cast<uint32_t>(c);
  }
  for (char32_t c :
       {0x20, 0x41, 0x7E, 0xA0, 0xE9, 0x05D0, 0x0627, 0x2013, 0x27E8, 0x3000, 0x4E2D, 0x1F600}) {
    EXPECT_FALSE(is_invisible_or_control(c)) << std::hex << static_cast<uint32_t>(c);
  }
}

// A log line begins with its time and, for a request, its client and method and path; text from
// outside shows by the rule of every surface: controls (C0, DEL, C1), line and paragraph
// separators and bidirectional controls as marks, bytes that are not UTF-8 as \xHH, nothing else
// changed. A quote in the request's path cannot end its quotes early.
TEST(LogLine, BeginsWithItsTimeAndShowsOutsideTextSafely) {
  constexpr int64_t kAt = 1'714'564'800'123;  // 2024-05-01T12:00:00.123Z
  const struct {
    std::string text, line;
  } cases[] = {
      {"plain gr\u00fc\u00dfe", "plain gr\u00fc\u00dfe"},
      {"a\nforged: line\r\tb", "a⟨U+000A⟩forged: line⟨U+000D⟩⟨U+0009⟩b"},
      {"\x1b]0;title\x07\x1b[2J\x7f", "⟨U+001B⟩]0;title⟨U+0007⟩⟨U+001B⟩[2J⟨U+007F⟩"},
      {std::string("nul\0end", 7), "nul⟨U+0000⟩end"},
      {"csi\u009b2Jnel\u0085end", "csi⟨U+009B⟩2Jnel⟨U+0085⟩end"},
      {"evil\u202Egnp.js\u2028\u2029\u2066", "evil⟨U+202E⟩gnp.js⟨U+2028⟩⟨U+2029⟩⟨U+2066⟩"},
      {"raw \x9b\xff byte", "raw \\x9b\\xff byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log_text(kAt, nullptr, "p: ", c.text), "2024-05-01T12:00:00.123Z p: " + c.line + "\n")
        << c.text;
  }
  const LogRequest request{"2001:db8:1:2::/64", "GET", "/scan/a\"b\n"};
  EXPECT_EQ(log_text(0, &request, "cut: ", "x"),
            "1970-01-01T00:00:00.000Z 2001:db8:1:2::/64 \"GET /scan/a\\x22b⟨U+000A⟩\" cut: x\n");
  EXPECT_EQ(log_text(-1, nullptr, "before", ""), "1969-12-31T23:59:59.999Z before\n");
}

}  // namespace
}  // namespace quarn
