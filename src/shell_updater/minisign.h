#pragma once
// minisign signatures, checked completely: the key id, the signature of the data ("Ed" over the
// data itself, "ED" over its BLAKE2b-512 hash) and the global signature that binds the trusted
// comment to it. A signature that fails any of these is refused.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quarn::shell_updater {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// The key as a build carries it: the base64 text of a whole minisign public-key file (a comment
// line, then the key line), or the key line by itself.
Result<MinisignPublicKey> read_public_key(std::string_view text);

// The key id as minisign prints it: upper-case hex digits without leading zeros.
std::string key_id_text(const std::array<uint8_t, 8>& key_id);

// A signature whose form and signer have been checked against the key. What it signs is checked
// in two parts, in either order: the trusted comment (`check_comment`: the global signature binds
// it to the signature of the data, and needs no data) and the data (`check_data`, or
// `check_file`).
class MinisignSignature {
 public:
  // `text` is the text of a .minisig file, or that text in base64 (as update feeds carry it).
  static Result<MinisignSignature> read(const MinisignPublicKey& key, std::string_view text);

  // The comment as the signature carries it; trust it only once check_comment succeeded.
  const std::string& trusted_comment() const { return trusted_comment_; }
  Status check_comment() const;
  Status check_data(std::string_view data) const;
  // The file from its start to its end, read a part at a time: a prehashed signature ("ED") never
  // needs the file whole; a legacy one ("Ed") signs the bytes themselves, so the file is read
  // whole, and refused beyond `kMaxLegacySignedBytes`.
  Status check_file(int fd) const;

 private:
  MinisignSignature() = default;
  Status check_signed(std::string_view message) const;

  MinisignPublicKey key_;
  bool prehashed_ = true;
  std::array<uint8_t, 64> data_signature_{};
  std::string trusted_comment_;
  std::array<uint8_t, 64> global_signature_{};
};

// The largest file a legacy signature is checked for (minisign signs prehashed by default).
inline constexpr std::size_t kMaxLegacySignedBytes = std::size_t{16} << 20;

// The whole check of data in memory: form, signer, data, then the trusted comment, which it
// returns.
Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                                    std::string_view data);

}  // namespace quarn::shell_updater
