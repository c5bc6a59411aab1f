#pragma once
// minisign signatures, checked completely: the key id, the signature of the data ("Ed" over the
// data itself, "ED" over its BLAKE2b-512 hash) and the global signature that binds the trusted
// comment to it. A signature that fails any of these is refused.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quarn::shell::updater {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// The key as a build carries it: the base64 text of a whole minisign public-key file (a comment
// line, then the key line), or the key line by itself.
Result<MinisignPublicKey> read_public_key(std::string_view text);

// The key id as minisign prints it: upper-case hex digits without leading zeros.
std::string key_id_text(const std::array<uint8_t, 8>& key_id);

// `signature` is the text of a .minisig file, or that text in base64 (as update feeds carry it).
// On success returns the trusted comment.
Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                                    std::string_view data);

}  // namespace quarn::shell::updater
