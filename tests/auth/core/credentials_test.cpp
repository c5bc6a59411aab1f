// Tokens, token hashes, password hashes and the input rules.
#include "auth/core/credentials.h"

#include <argon2.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

namespace quarn::auth {
namespace {

// Byte 10 must give "0a", which fails if the leading zero is dropped, and 0x5a must give "5a",
// which fails if the halves are swapped. Setting index 31 shows that the last byte is written too:
// 4 + 58 + 2 = 64 digits.
TEST(ToHex, WritesTwoLowerCaseDigitsPerByteHighHalfFirst) {
  std::array<uint8_t, 32> bytes{};
  EXPECT_EQ(to_hex(bytes), std::string(64, '0'));
  bytes[0] = 10;
  bytes[1] = 255;
  bytes[31] = 0x5a;
  EXPECT_EQ(to_hex(bytes), "0aff" + std::string(58, '0') + "5a");
}

TEST(HashToken, IsTheSha256OfTheExactText) {
  struct Case {
    std::string text;
    std::string hash;
  } cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  // The two expected values are the standard SHA-256 digests of "abc" and of the empty text, so
  // the hash takes the characters as given, with no salt or prefix.
  for (const auto& c : cases) EXPECT_EQ(hash_token(c.text), c.hash) << c.text;

  // No trimming and no case folding: a changed token is a different token.
  const std::string token = new_token();
  // The copy differs from the token only where that has a letter from a to f. Among 64 uniformly
  // random hex digits, the odds of having none are about 1 in 10^13.
  std::string upper = token;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_NE(hash_token(upper), hash_token(token));
  EXPECT_NE(hash_token(token + " "), hash_token(token));
}

TEST(NewToken, IsSixtyFourLowerCaseHexCharactersAndNeverRepeats) {
  const std::string a = new_token(), b = new_token();
  // MatchesRegex has to match the whole string, so this pins the length as well as the alphabet.
  EXPECT_THAT(a, testing::MatchesRegex("[0-9a-f]{64}"));
  EXPECT_NE(a, b);
}

TEST(HashPassword, GivesAVerifyingArgon2idPhcStringWithAFreshSalt) {
  auto first = hash_password("correct horse");
  auto second = hash_password("correct horse");
  // Both results are dereferenced below, so a failure has to end the test here.
  ASSERT_TRUE(first.ok() && second.ok());
  // The length adds up as 9 for "$argon2id", 5 for "$v=19", 16 for the parameters, 23 for "$" and
  // the salt, and 44 for "$" and the hash. The salt is 16 bytes and the hash 32, in base64 without
  // padding (22 and 43 characters).
  EXPECT_EQ(first->size(), 97u);
  EXPECT_THAT(*first,
              testing::MatchesRegex(
                  R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})"));
  EXPECT_NE(*first, *second);
  // The library's own reader takes it as well: stored hashes stay readable by either.
  EXPECT_EQ(argon2_verify(first->c_str(), "correct horse", 13, Argon2_id), ARGON2_OK);
  EXPECT_TRUE(verify_password(*first, "correct horse"));
  EXPECT_TRUE(verify_password(*second, "correct horse"));
  EXPECT_FALSE(verify_password(*first, "correct horse "));
  EXPECT_FALSE(verify_password(*first, ""));
}

// Each row differs from what hash_password writes in type, cost or hash length, so a check that
// used fixed settings instead of those in the string would fail here. This is what keeps old
// hashes usable after the defaults change.
TEST(VerifyPassword, TakesAlgorithmAndParametersFromTheStoredString) {
  const std::string password = "p\xC3\xA4ssword";
  const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Made {
    argon2_type type;
    uint32_t t, m, p;
    std::size_t hash_len;
    argon2_version version = ARGON2_VERSION_13;
  } made[] = {{Argon2_i, 3, 4096, 1, 32},
              {Argon2_d, 1, 1024, 2, 16},
              {Argon2_id, 1, 8192, 1, 24},
              {Argon2_i, 1, 1024, 1, 32, ARGON2_VERSION_10}};  // written without "v="
  for (const auto& k : made) {
    char encoded[256];
    // The library takes passes, then memory in KiB, then lanes, which is the order of the fields
    // t, m, p.
    ASSERT_EQ(argon2_hash(k.t, k.m, k.p, password.data(), password.size(), salt, sizeof salt,
                          nullptr, k.hash_len, encoded, sizeof encoded, k.type, k.version),
              ARGON2_OK);
    EXPECT_TRUE(verify_password(encoded, password)) << encoded;
    // A wrong password against the same string shows that the hash is compared, not just that the
    // string can be read.
    EXPECT_FALSE(verify_password(encoded, "password")) << encoded;
  }
}

// Every string is tried with the password that made the good hash, so a false result comes from
// the damage to the string and not from a wrong password.
TEST(VerifyPassword, IsFalseForAnythingThatIsNotAHash) {
  auto good = hash_password("long enough");
  ASSERT_TRUE(good.ok());
  std::string no_salt = *good;
  // Offset 30 is where the parameters end (9 + 5 + 16 characters), and 23 covers "$" plus 22 salt
  // characters.
  no_salt.erase(30, 23);  // "$" and the salt
  // The same 32 bytes with the unused low bits of the last character set: not canonical.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string loose_end = *good;
  // 43 base64 characters carry 258 bits for 256 bits of hash, so the last character has two spare
  // low bits, which are zero in a canonical string. Setting one turns, for example, "A" (0) into
  // "B" (1), and a lenient decoder would still get the same hash.
  loose_end.back() = alphabet[alphabet.find(good->back()) | 1];
  std::string signed_memory = *good;
  // Number parsers in the manner of strtoul accept a leading plus sign, so "m=+19456" would read
  // as the same memory size.
  signed_memory.replace(signed_memory.find("m="), 2, "m=+");
  std::string extra_field = *good;
  extra_field.replace(extra_field.find(",p=1"), 4, ",p=1,x=1");
  // The cut at 60 leaves 6 of the 43 hash characters. The entry with a NUL and "x" after the good
  // hash would pass if the string were read only up to its first NUL.
  for (std::string stored :
       {std::string(), std::string("garbage"), std::string("$argon2id$"),
        std::string("$scrypt$ln=4,r=8,p=1$abc$def"), no_salt, good->substr(0, 60),
        *good + std::string(1, '\0') + "x", *good + "$", *good + "=", loose_end, signed_memory,
        extra_field, "$ARGON2ID" + good->substr(9)})
    EXPECT_FALSE(verify_password(stored, "long enough")) << stored;
}

// Only a plain address: nothing that a mail header could read as a name with another address,
// a quoted part, a list or another line.
TEST(ValidateEmail, AcceptsOnlyAPlainAddressOnceTrimmed) {
  // The address needs exactly one "@" with text on both sides. Trimming covers Unicode spaces, as
  // the em space (E2 80 83) in the third row shows, while a space or control character inside is
  // refused. The byte FF is never valid in UTF-8, and the last row gives its length so that the
  // NUL is kept.
  struct Case {
    std::string address;
    bool ok;
  } cases[] = {
      {"a@b", true},
      {"  a@b  ", true},
      {"\xE2\x80\x83"
       "a@b\t",
       true},
      {"@b", false},
      {"ab", false},
      {"@ab", false},
      {"ab@", false},
      {"a b@c", false},
      {"a@b@c", false},
      {"a\tb@c", false},
      {"abc", false},
      {"", false},
      {"   ", false},
      {"x\xFF@y", false},
      {"o'brien+tag@example.org", true},
      {"j\u00F6rg@b\u00FCcher.example", true},
      {"victim@example.org<attacker@evil.example>", false},
      {"Victim<attacker@evil.example>", false},
      {"<victim@example.org>", false},
      {"victim@example.org>", false},
      {"\"v\"@example.org", false},
      {"a@x.org,b@y.org", false},
      {"a@x.org\r\nBcc: b@y.org", false},
      {"a\x7F@b", false},
      {"a\xC2\x85@b", false},  // NEL, a C1 control
      {"a\u00A0b@c", false},   // no-break space
      {"a@b\u2028c", false},   // line separator
      {std::string("a\0@b", 4), false},
  };
  for (const auto& c : cases) {
    auto r = validate_email(c.address);
    EXPECT_EQ(r.ok(), c.ok) << "[" << c.address << "]";
    if (!r.ok()) {
      // The same sentence is expected whatever the reason for refusing, and it does not repeat the
      // address.
      EXPECT_EQ(r.error(), AuthError::validation("Please enter a valid email address."));
    }
  }
}

// Lower-casing goes beyond ASCII and can change the byte length: the capital sharp s takes three
// bytes and its lower-case form two, so the result cannot be assumed to be as long as the input.
TEST(NormalizeEmail, TrimsAndLowerCasesEveryLetter) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  Alice@Example.COM \n", "alice@example.com"},
      {"M\xC3\x9C"
       "LLER@x.de",
       "m\xC3\xBC"
       "ller@x.de"},                                 // Ü -> ü
      {"\xCE\xA3\xCE\x91@x", "\xCF\x83\xCE\xB1@x"},  // ΣΑ -> σα
      {"\xE1\xBA\x9E@x", "\xC3\x9F@x"},              // capital sharp s -> ß
      {"already@lower", "already@lower"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_email(c.in), c.out) << c.in;
}

// Seven ä are 14 bytes and four emoji are 16 bytes, or 8 UTF-16 units, yet both are too short,
// because the limit of 8 counts code points. Eight spaces pass, since nothing is trimmed.
TEST(ValidatePassword, CountsCharactersNotBytesAndDoesNotTrim) {
  struct Case {
    std::string password;
    bool ok;
  } cases[] = {
      {"12345678", true},
      {"        ", true},
      {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", true},  // 8 x ä
      {"1234567", false},
      {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", false},  // 7 x ä, 14 bytes
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", false},  // 4 emoji
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = validate_password(c.password);
    EXPECT_EQ(r.ok(), c.ok) << c.password;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), AuthError::validation("Password must be at least 8 characters."));
    }
  }
}

// The 999 milliseconds are cut off, not rounded up. A clock at -5 seconds gives 0, so callers do
// not get a negative time.
TEST(NowUnix, IsWholeSecondsAndZeroBefore1970) {
  EXPECT_EQ(now_unix(FixedClock(1'700'000'000'999)), 1'700'000'000);
  EXPECT_EQ(now_unix(FixedClock(-5'000)), 0);
  EXPECT_EQ(now_unix(FixedClock(0)), 0);
}

}  // namespace
}  // namespace quarn::auth
