#pragma once
// The text form of an Argon2 hash, as stored in the users table:
// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>", salt and hash in base64 without padding.
#include <argon2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::auth {

struct Argon2Text {
  argon2_type type = Argon2_id;
  uint32_t version = ARGON2_VERSION_13;
  uint32_t memory_kib = 0;
  uint32_t passes = 0;
  uint32_t lanes = 0;
  std::vector<uint8_t> salt;
  std::vector<uint8_t> hash;
};

std::string format_argon2_text(const Argon2Text& text);
// Strict: the fields in this order, decimal numbers without sign, canonical base64 and nothing
// after the hash. A text without "v=" is of version 16. The numbers' own limits are the
// hashing's to check.
std::optional<Argon2Text> parse_argon2_text(std::string_view text);

}  // namespace quarn::auth
