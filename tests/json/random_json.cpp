/*
 * Builds a JSON text out of random draws, and damages a given text at one spot. text() first
 * settles whether the whole text is tidy; value() then appends one value and calls itself for what
 * arrays and objects hold, taking scalars from number() and string(). They share tidy_, which
 * shuts off white space, keeps keys to the plain ones and has members sorted with repeats dropped;
 * numbers and string contents are drawn alike in both modes. The draws come from one engine, so
 * adding or moving a draw changes what the same seed gives afterwards.
 */
#include "random_json.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "json/writer.h"

namespace quarn::json::test {
namespace {

// These go between the quotes as they stand, so an entry must not hold a quote, a backslash or a
// byte below 0x20. The list is short enough for the up to five members of an object to repeat a
// key.
constexpr const char* kPlainKeys[] = {"a",  "b",     "B", "ab", "aa",  "z",  "\xC3\xA9",
                                      "id", "files", "_", "A1", "a b", "ba", "\x7f"};
// Keys spelt with escapes; some decode to a plain key above.
constexpr const char* kEscapedKeys[] = {"\\u0061", "\\n",     "\\\"q",         "k\\u00e9",
                                        "\\u0000", "a\\/b",   "\\u0062",       "a\\u0062",
                                        "\\\\",    "\\u001f", "\\ud83d\\ude00"};
constexpr const char* kPieces[] = {"plain",
                                   " ",
                                   "x",
                                   "\\\"",
                                   "\\\\",
                                   "\\/",
                                   "\\b",
                                   "\\f",
                                   "\\n",
                                   "\\r",
                                   "\\t",
                                   "\\u0001",
                                   "\\u001F",
                                   "\\u001f",
                                   "\\u0000",
                                   "\\u00e9",
                                   "\\u00E9",
                                   "\\u0041",
                                   "\\u007f",
                                   "\\u0022",
                                   "\\u005c",
                                   "\\uD83D\\uDE00",
                                   "\\ud83d\\ude00",
                                   "\xC3\xA9",
                                   "\xE2\x9C\x93",
                                   "\xF0\x9F\x98\x80",
                                   "\x7f",
                                   "/",
                                   "\\u2028",
                                   "\\u0008"};
// Values at the edges of the number types and their neighbours: 18446744073709551615 is the
// largest 64-bit unsigned integer and the entry after it is one too many. 1e400 is valid JSON but
// too large for a double, so a generated text can still be refused by a reader that stores
// doubles.
constexpr const char* kNumbers[] = {"0",
                                    "-0",
                                    "1",
                                    "-1",
                                    "1.0",
                                    "1.50",
                                    "1.5",
                                    "1.5E0",
                                    "1e5",
                                    "1E+5",
                                    "1e-5",
                                    "0.00001",
                                    "0.000001",
                                    "1e-06",
                                    "1e-6",
                                    "1e-7",
                                    "3",
                                    "3.0",
                                    "-0.0",
                                    "0.0",
                                    "0.00",
                                    "100.0",
                                    "100.00",
                                    "18446744073709551615",
                                    "18446744073709551616",
                                    "-9223372036854775808",
                                    "-9223372036854775809",
                                    "9223372036854775807",
                                    "99999999999999999999",
                                    "123456789012345678901234",
                                    "1.7976931348623157e308",
                                    "1.7976931348623157e+308",
                                    "1e400",
                                    "-1e400",
                                    "1e-400",
                                    "5e-324",
                                    "4.9406564584124654e-324",
                                    "2.2250738585072014e-308",
                                    "0.1",
                                    "0.30000000000000004",
                                    "0.3000000000000000444",
                                    "1e15",
                                    "1e16",
                                    "1e+16",
                                    "1000000000000000.0",
                                    "10000000000000000.0",
                                    "1234567890123456.0",
                                    "123456789012345.6",
                                    "12345678901234.56",
                                    "0.000012345678901234",
                                    "0.0000123456789012345",
                                    "12.340",
                                    "-12.5",
                                    "1e22",
                                    "1e+22",
                                    "9007199254740993",
                                    "9007199254740993.0",
                                    "0.1e1",
                                    "10e-1",
                                    "-0e0",
                                    "0e0",
                                    "123.456e3",
                                    "9999999999999999.0",
                                    "999999999999999.9",
                                    "0.99999999999999999"};
// Structural bytes, digits and letters of literals and escapes, and three bytes that upset a
// string: 0x01 is a bare control character, 0xff never occurs in UTF-8, and 0xc3 needs a
// continuation byte after it. The 0-9 inside is three separate bytes, not a range.
constexpr char kSpoilers[] = "{}[],:\"\\ 0-9.eEa\x01\xff\xc3tnu";

}  // namespace

std::string RandomJson::text(int max_depth) {
  // Drawn before value() runs, because string(), space() and the object branch read it at each
  // level. It stays set until the next call of text().
  tidy_ = pick(2) == 0;
  std::string out;
  value(out, max_depth);
  return out;
}

void RandomJson::space(std::string& out) {
  // A tidy text returns before the draw, so it spends none here; otherwise one call in four writes
  // something.
  if (tidy_ || pick(4) != 0) return;
  static constexpr const char* kSpaces[] = {" ", "\n", "\t", "\r\n  ", "  "};
  out += kSpaces[pick(5)];
}

void RandomJson::string(std::string& out, bool key) {
  out.push_back('"');
  if (key) {
    // Tidy texts take plain keys only, so equal keys are also equal in spelling, which the removal
    // of repeats in value() relies on. Otherwise one key in three is an escaped one.
    if (tidy_ || pick(3) != 0) {
      out += kPlainKeys[pick(std::size(kPlainKeys))];
    } else {
      out += kEscapedKeys[pick(std::size(kEscapedKeys))];
    }
  } else {
    // Zero to four pieces, so the empty string turns up as well.
    for (int n = pick(5); n > 0; --n) out += kPieces[pick(std::size(kPieces))];
  }
  out.push_back('"');
}

std::string RandomJson::number() {
  switch (pick(5)) {
    case 0: {  // an integer of any width
      // The shift runs from 0 to 63, giving anything from a full 64-bit number down to a single
      // bit; a shift by 64 would be undefined. A zero with the sign in front gives -0.
      std::uint64_t v = rng_() >> pick(64);
      std::string s = std::to_string(v);
      return pick(2) ? "-" + s : s;
    }
    case 1: {  // a double as the writer writes it
      double d;
      std::uint64_t bits = rng_();
      // Any bit pattern can come up here, subnormals included. Infinity is caught by the second
      // test below: infinity minus itself is NaN, which differs from 0, while a finite d gives
      // exactly 0.
      std::memcpy(&d, &bits, sizeof d);
      if (!(d == d) || d - d != 0) d = 0.5;  // NaN and infinities have no JSON form
      std::string s;
      append_double(s, d);
      return s;
    }
    case 2: {  // a short decimal, as people write them
      char buf[64];
      // The value lies between -1000000 and 999999 before the division by 1 to 1000, and has up to
      // five decimals, so the buffer is ample. Small negatives can round to a signed zero: -0.001
      // with two decimals prints as -0.00.
      std::snprintf(
          buf, sizeof buf, "%.*f", pick(6),
          (static_cast<double>(rng_() % 2000000) - 1e6) / static_cast<double>(1 + pick(1000)));
      return buf;
    }
    case 3: {  // a double with all its digits
      char buf[64];
      // The two scales bring out both layouts of %g: a value near 1.4e16 is written in full with
      // 17 digits but with an exponent with 15, and one near 1.4e-10 has an exponent either way.
      std::snprintf(buf, sizeof buf, pick(2) ? "%.17g" : "%.15g",
                    static_cast<double>(rng_() % 100000000) / 7.0 * (pick(2) ? 1e-9 : 1e9));
      return buf;
    }
    default:
      return kNumbers[pick(std::size(kNumbers))];
  }
}

void RandomJson::value(std::string& out, int depth) {
  // At depth 0 the draw stops at 6, which leaves only scalars and ends the recursion. Above that,
  // arrays take one draw in ten and objects two, through the default branch.
  const int kind = depth > 0 ? pick(10) : pick(7);
  switch (kind) {
    case 0:
      out += "null";
      return;
    case 1:
      out += pick(2) ? "true" : "false";
      return;
    case 2:
    case 3:
      string(out, false);
      return;
    case 4:
    case 5:
    case 6:
      out += number();
      return;
    case 7: {
      out.push_back('[');
      const int n = pick(5);
      for (int i = 0; i < n; ++i) {
        if (i) out.push_back(',');
        space(out);
        value(out, depth - 1);
        space(out);
      }
      out.push_back(']');
      return;
    }
    default: {
      // Members are finished as key and value text before any of them is written, so that a tidy
      // object can still reorder and drop them.
      std::vector<std::pair<std::string, std::string>> members;
      for (int n = pick(6); n > 0; --n) {
        std::pair<std::string, std::string> m;
        string(m.first, true);
        value(m.second, depth - 1);
        members.push_back(std::move(m));
      }
      if (tidy_) {
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        // unique() removes equal neighbours only, so the sort has to come first. Untidy objects
        // skip both steps and keep their repeated keys in drawn order.
        members.erase(std::unique(members.begin(), members.end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; }),
                      members.end());
      }
      out.push_back('{');
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out.push_back(',');
        space(out);
        out += members[i].first;
        space(out);
        out.push_back(':');
        space(out);
        out += members[i].second;
        space(out);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string RandomJson::spoil(std::string text) {
  // Has to come first: pick(0) would divide by zero.
  if (text.empty()) return "x";
  const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(text.size())));
  // The size counts the terminating zero byte of the literal, which the - 1 keeps out of the draw.
  const char c = kSpoilers[pick(sizeof kSpoilers - 1)];
  // The result need not be faulty: the drawn byte may equal the one it replaces, and 12 with its 2
  // turned into 0 is still a number. Insertion goes before an existing byte, never at the end, and
  // the cut drops at least one byte and may leave nothing.
  switch (pick(3)) {
    case 0:
      text[at] = c;
      break;
    case 1:
      text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
      break;
    default:
      text.resize(at);
  }
  return text;
}

}  // namespace quarn::json::test
