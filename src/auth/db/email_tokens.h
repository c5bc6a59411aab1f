#pragma once
// Single-use e-mail link tokens (password reset, address confirmation). Only the token's hash
// is stored; a row is live while unused and before its expiry second.
#include <cstdint>
#include <optional>
#include <string_view>

#include "auth/db/error.h"
#include "auth/db/pool.h"
#include "common/result.h"

namespace quarn::db {

enum class TokenPurpose { Reset, Verify };

// "reset" or "verify", as the purpose column holds it.
std::string_view purpose_word(TokenPurpose purpose);

Result<void, db::Error> insert_email_token(db::Pool& pool, uint64_t user_id, TokenPurpose purpose,
                                           std::string_view token_hash, int64_t created_at,
                                           int64_t expires_at);

// Spends a live token of that purpose and gives its owner. Unknown, spent, expired and tokens
// of the other purpose all give none. One conditional update decides, so of two callers
// spending the same token at once only one gets the owner.
Result<std::optional<uint64_t>, db::Error> consume_email_token(db::Pool& pool,
                                                               std::string_view token_hash,
                                                               TokenPurpose purpose, int64_t now);

}  // namespace quarn::db
