#pragma once
// The public key of the minisign key the update feed's seeds were signed with
// (tests/fuzz/make-seeds writes this file).

namespace quarn::fuzz {

inline constexpr const char* kSeedSigningKey =
    "RWTeR5ggquNB8w4UuecLiyZzBCW2WhQB8d2lI/mB3HdCqUGkbKRXBDka";

}  // namespace quarn::fuzz
