/*
 * Reads minisign public keys and signatures and checks them with libsodium. Text is unwrapped in
 * layers: a file, plain or in base64, is split into lines, and a line is decoded into a
 * fixed-length record of algorithm, key id and key or signature bytes. MinisignSignature::read
 * hands out an object once its form and signer fit the key, and the object keeps its own copy of
 * that key for the later checks. check_data and check_file both end in check_signed, which
 * verifies either the bytes themselves or their 64-byte hash.
 */
#include "shell_updater/minisign.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace quarn::shell_updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The blank after the colon belongs to the prefix, so the comment kept by read() starts at its
// first own character, as the global signature covers it.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// These lengths come to 42 and 74 bytes. Once a decoded line has exactly that size, the copies
// from offset 2 (id) and offset 10 (key or signature) stay inside it.
constexpr size_t kKeyLineBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;  // "Ed", id, key
constexpr size_t kSignatureLineBytes = 2 + 8 + crypto_sign_BYTES;     // algorithm, id, signature

// sodium_init returns 0 on the first call and 1 when the library is already initialised, so both
// count as ready. The outcome is kept for the life of the process, a failure too.
bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

// decode_base64 tolerates no white space, so text that may end in a line break has to pass through
// here first.
std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Strict standard base64 of the whole text (padding required, nothing else allowed).
std::optional<std::string> decode_base64(std::string_view text) {
  // Four characters give at most three bytes; the extra 3 leave room for a remainder. A key line
  // of 56 characters gets 45 bytes, of which 42 are used.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, sodium stops at the first character it does not know and still
  // returns 0. Comparing `end` with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, which must outlive them. A final line break adds no
  // empty line: "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// substr clamps the length, so a text shorter than the prefix compares unequal instead of reading
// past its end.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The file text itself, or the file text in base64.
std::optional<std::string> file_text(std::string_view text) {
  // The two forms cannot be confused: the untrusted prefix holds a blank and a colon, which are
  // not base64 characters. Decoded text must begin with the same prefix, otherwise it is no
  // signature file.
  text = trim(text);
  if (starts_with(text, kUntrustedPrefix)) return std::string(text);
  std::optional<std::string> decoded = decode_base64(text);
  if (decoded && starts_with(*decoded, kUntrustedPrefix)) return decoded;
  return std::nullopt;
}

// `signature` must point to 64 readable bytes, since its length is not passed; both callers hand
// over a 64-byte array. sodium returns 0 for a match.
bool verify_detached(const uint8_t* signature, std::string_view message,
                     const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(signature,
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.key.data()) == 0;
}

}  // namespace

// Both accepted forms are base64 on the outside, so one decoding comes first. If the result starts
// with the comment prefix it is a whole key file and its second line is decoded again; otherwise
// the decoded bytes are already the key record. A key file pasted without the outer base64 is
// refused.
Result<MinisignPublicKey> read_public_key(std::string_view text) {
  const std::string not_a_key = "the updater's public key is not a minisign public key";
  std::optional<std::string> decoded = decode_base64(trim(text));
  if (!decoded) return err(not_a_key);
  std::optional<std::string> key_bytes;
  if (starts_with(*decoded, kUntrustedPrefix)) {
    std::vector<std::string_view> lines = lines_of(*decoded);
    if (lines.size() >= 2) key_bytes = decode_base64(trim(lines[1]));
  } else {
    key_bytes = std::move(decoded);
  }
  // The size is checked before the algorithm and the copies below, which rely on all 42 bytes
  // being there.
  if (!key_bytes || key_bytes->size() != kKeyLineBytes) return err(not_a_key);
  if (key_bytes->substr(0, 2) != "Ed") {
    return err(std::string("the updater's public key uses an unsupported algorithm"));
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), key_bytes->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), key_bytes->data() + 10, key.key.size());
  return key;
}

// Walks from the last byte to the first, two digits each, then strips zeros. The bytes 01 02
// followed by six zero bytes become "0000000000000201" and so "201". When every digit is zero, a
// single "0" is left.
std::string key_id_text(const std::array<uint8_t, 8>& key_id) {
  // minisign prints the id as a little-endian 64-bit number, without leading zeros.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = key_id.size(); i-- > 0;) {
    out += kHex[key_id[i] >> 4];
    out += kHex[key_id[i] & 0xf];
  }
  size_t first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

Result<MinisignSignature> MinisignSignature::read(const MinisignPublicKey& key,
                                                  std::string_view text) {
  // The constructor is private, so an object to check with comes from this function; initialising
  // here covers the later check methods too.
  if (!sodium_ready()) return err(std::string("the signature library could not be initialised"));
  const std::string malformed = "the signature is not a minisign signature";
  std::optional<std::string> file = file_text(text);
  if (!file) return err(malformed);
  std::vector<std::string_view> lines = lines_of(*file);
  // The lines are, in order: untrusted comment, signature, trusted comment, global signature.
  // Further lines are ignored, and the text of the untrusted comment is never passed on.
  if (lines.size() < 4 || !starts_with(lines[2], kTrustedPrefix)) return err(malformed);
  std::optional<std::string> sig = decode_base64(trim(lines[1]));
  std::optional<std::string> global = decode_base64(trim(lines[3]));
  if (!sig || sig->size() != kSignatureLineBytes || !global ||
      global->size() != crypto_sign_BYTES) {
    return err(malformed);
  }

  std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  MinisignSignature signature;
  // The two algorithm names differ only in the case of the second letter: "ED" signs the hash,
  // "Ed" the data itself.
  signature.prehashed_ = algorithm == "ED";
  if (!signature.prehashed_ && algorithm != "Ed") {
    return err(std::string("the signature uses an unsupported algorithm"));
  }
  std::array<uint8_t, 8> signer{};
  std::memcpy(signer.data(), sig->data() + 2, signer.size());
  // Comparing ids first gives a sentence naming both keys instead of a bare mismatch later. Equal
  // ids prove nothing yet; that takes the signature checks.
  if (signer != key.key_id) {
    return err("the package was signed with key " + key_id_text(signer) +
               ", but this build trusts key " + key_id_text(key.key_id));
  }
  signature.key_ = key;
  std::memcpy(signature.data_signature_.data(), sig->data() + 10, crypto_sign_BYTES);
  // Copied, because `lines` points into `file`, which ends with this function.
  signature.trusted_comment_ = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(signature.global_signature_.data(), global->data(), crypto_sign_BYTES);
  return signature;
}

Status MinisignSignature::check_comment() const {
  // The global signature covers the signature and the trusted comment, so neither can be swapped.
  std::string signed_comment(reinterpret_cast<const char*>(data_signature_.data()),
                             data_signature_.size());
  signed_comment.append(trusted_comment_);
  if (!verify_detached(global_signature_.data(), signed_comment, key_)) {
    return err(std::string("the signature's trusted comment is not the one that was signed"));
  }
  return {};
}

Status MinisignSignature::check_signed(std::string_view message) const {
  if (!verify_detached(data_signature_.data(), message, key_)) {
    return err(std::string("the signature does not match the package"));
  }
  return {};
}

Status MinisignSignature::check_data(std::string_view data) const {
  if (!prehashed_) return check_signed(data);
  // The output length is a parameter of BLAKE2b, so the full 64 bytes must be asked for here and
  // in check_file alike; a shorter hash is not a prefix of this one.
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size(), nullptr, 0);
  return check_signed(std::string_view(reinterpret_cast<const char*>(hash), sizeof hash));
}

// Reads with pread from offset 0, so the descriptor's own position neither matters nor changes;
// the descriptor must be seekable. Short reads are fine, as the offset moves on by what actually
// came.
Status MinisignSignature::check_file(int fd) const {
  std::string read_error;
  // Calls `part` with the file's bytes in order; false when reading failed.
  auto read_parts = [&](auto&& part) {
    std::vector<char> buffer(size_t{64} << 10);
    for (off_t at = 0;;) {
      ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read_error = std::strerror(errno);
        return false;
      }
      if (n == 0) return true;
      part(std::string_view(buffer.data(), static_cast<size_t>(n)));
      at += n;
    }
  };
  if (prehashed_) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    if (!read_parts([&](std::string_view part) {
          crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part.data()),
                                    part.size());
        })) {
      return err("could not read the package: " + read_error);
    }
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    return check_signed(std::string_view(reinterpret_cast<const char*>(hash), sizeof hash));
  }
  std::string whole;
  bool too_large = false;
  if (!read_parts([&](std::string_view part) {
        // Written as a subtraction, which cannot wrap because `whole` never grows past the limit.
        // A file of exactly 16 MiB passes; one more byte sets the flag. The flag stays set, so no
        // later, smaller part is appended after a gap.
        too_large = too_large || part.size() > kMaxLegacySignedBytes - whole.size();
        if (!too_large) whole.append(part);
      })) {
    return err("could not read the package: " + read_error);
  }
  // Must come before the check, since `whole` lacks the refused parts by now.
  if (too_large) {
    return err(
        "the package is signed with the legacy algorithm, which is checked only for "
        "packages up to " +
        std::to_string(kMaxLegacySignedBytes >> 20) + " MiB; sign it prehashed");
  }
  return check_signed(whole);
}

// Stops at the first failure. The trusted comment is returned only after check_comment has tied it
// to the data's signature.
Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                                    std::string_view data) {
  auto read = MinisignSignature::read(key, signature);
  if (!read) return err(std::move(read).error());
  if (Status matches = read->check_data(data); !matches) return err(std::move(matches).error());
  if (Status comment = read->check_comment(); !comment) return err(std::move(comment).error());
  return read->trusted_comment();
}

}  // namespace quarn::shell_updater
