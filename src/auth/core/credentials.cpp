#include "auth/core/credentials.h"

#include <argon2.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>

#include "common/random.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::auth {
namespace {

constexpr uint32_t kArgonPasses = 2;
constexpr uint32_t kArgonMemoryKib = 19456;
constexpr uint32_t kArgonLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

constexpr const char* kBadAddress = "Please enter a valid email address.";

}  // namespace

int64_t now_unix(const Clock& clock) { return std::max<int64_t>(0, clock.now_unix_seconds()); }

std::string new_token() { return random_hex(32); }

std::string to_hex(std::span<const uint8_t, 32> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}

std::string hash_token(std::string_view token) {
  std::array<uint8_t, SHA256_DIGEST_LENGTH> digest;
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest.data());
  return to_hex(digest);
}

Result<std::string, AuthError> hash_password(std::string_view password) {
  std::array<uint8_t, kSaltBytes> salt;
  fill_random(salt);
  std::string encoded(argon2_encodedlen(kArgonPasses, kArgonMemoryKib, kArgonLanes, kSaltBytes,
                                        kHashBytes, Argon2_id),
                      '\0');
  int rc = argon2id_hash_encoded(kArgonPasses, kArgonMemoryKib, kArgonLanes, password.data(),
                                 password.size(), salt.data(), salt.size(), kHashBytes,
                                 encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return err(AuthError::internal(argon2_error_message(rc)));
  encoded.resize(encoded.find('\0'));
  return encoded;
}

bool verify_password(std::string_view stored_hash, std::string_view password) {
  argon2_type type;
  if (stored_hash.starts_with("$argon2id$"))
    type = Argon2_id;
  else if (stored_hash.starts_with("$argon2i$"))
    type = Argon2_i;
  else if (stored_hash.starts_with("$argon2d$"))
    type = Argon2_d;
  else
    return false;
  // The library reads a NUL-terminated string: a stored text with a NUL inside is not a hash.
  if (stored_hash.find('\0') != std::string_view::npos) return false;
  const std::string encoded(stored_hash);
  // Compares the whole output in constant time.
  return argon2_verify(encoded.c_str(), password.data(), password.size(), type) == ARGON2_OK;
}

namespace {

// What no plain address holds: with these a mail header reads the text as a name and another
// address ("victim@x<attacker@y>"), a quoted part, a list or more than one line. White space
// of any kind counts as a space, and C0, DEL and the C1 controls as control characters.
bool breaks_plain_address(char32_t c) {
  return c == '<' || c == '>' || c == '"' || c == ',' || c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
         is_white_space(c);
}

}  // namespace

Result<void, AuthError> validate_email(std::string_view address) {
  // Text that is not UTF-8 cannot be stored as an address.
  if (!is_valid_utf8(address)) return err(AuthError::validation(kBadAddress));
  std::string_view t = trim_white_space(address);
  const std::size_t at = t.find('@');
  if (t.size() < 3 || at == std::string_view::npos || at == 0 || at == t.size() - 1 ||
      t.find('@', at + 1) != std::string_view::npos)
    return err(AuthError::validation(kBadAddress));
  for (std::size_t i = 0; i < t.size();) {
    if (breaks_plain_address(decode_utf8(t, i))) return err(AuthError::validation(kBadAddress));
  }
  return {};
}

std::string normalize_email(std::string_view address) {
  if (!is_valid_utf8(address)) return to_lower(trim_white_space(utf8_lossy(address)));
  return to_lower(trim_white_space(address));
}

Result<void, AuthError> validate_password(std::string_view password) {
  if (count_scalars(password) < 8)
    return err(AuthError::validation("Password must be at least 8 characters."));
  return {};
}

}  // namespace quarn::auth
