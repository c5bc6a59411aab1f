#pragma once
// Tokens, token hashes, password hashes and the rules for addresses and new passwords.
// Stateless and safe on any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "auth/core/auth_error.h"
#include "common/clock.h"
#include "common/result.h"

namespace quarn::auth {

// Whole Unix seconds; 0 while the clock reads a time before 1970.
int64_t now_unix(const Clock& clock = system_clock());

// 32 bytes from the operating system as 64 lower-case hex characters (session tokens, e-mail
// link tokens, app sign-in states). Aborts rather than return a weak token.
std::string new_token();
std::string to_hex(std::span<const uint8_t, 32> bytes);
// SHA-256 of the text exactly as given, as 64 lower-case hex characters.
std::string hash_token(std::string_view token);

// Argon2id (m=19456 KiB, t=2, p=1) with a 16-byte random salt, as a 97-character PHC string.
Result<std::string, AuthError> hash_password(std::string_view password);
// Parameters, salt and length come from the stored string; anything unparsable gives false.
bool verify_password(std::string_view stored_hash, std::string_view password);

// A plain address, surrounding white space aside: at least 3 bytes, exactly one "@" with text
// on both sides, and no angle bracket, double quote, comma, white space or control character.
Result<void, AuthError> validate_email(std::string_view address);
// Surrounding white space removed, full Unicode lower-case mapping.
std::string normalize_email(std::string_view address);
// At least 8 characters (Unicode scalar values), counted without trimming.
Result<void, AuthError> validate_password(std::string_view password);

}  // namespace quarn::auth
