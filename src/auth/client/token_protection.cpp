/*
 * Seals a text under a per-user key file and opens it again. A sealed value is the magic, the
 * nonce, then the secretbox output, which begins with its authentication tag. Sealing may create
 * or replace the key file, while opening only loads it, so without the key an earlier value just
 * comes back as none. Both directions wait for libsodium's initialisation and wipe their copy of
 * the key after use.
 */
#include "auth/client/token_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "auth/client/private_file.h"
#include "common/files.h"

namespace quarn::auth_client {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "QTK1";
constexpr std::string_view kKeyFile = "session.key";
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// The first call's outcome is kept, so a failed start is not retried. sodium_init gives 1 when the
// library was already initialised, hence the test for >= 0.
bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

// A key file counts only when it is a regular file of this user that nobody else can read and
// holds exactly one key.
std::optional<Key> load_key(const fs::path& key_dir) {
  auto bytes = read_regular_file(
      key_dir / kKeyFile, {.max_bytes = sizeof(Key), .follow_symlinks = false, .owner_only = true});
  if (!bytes) return std::nullopt;
  std::optional<Key> key;
  // The size limit on the read does not rule out a shorter file, so the exact length is checked
  // here.
  if (bytes->size() == sizeof(Key)) {
    key.emplace();
    std::memcpy(key->data(), bytes->data(), key->size());
  }
  // This buffer is a second copy of the key and is wiped even when its length was wrong.
  sodium_memzero(bytes->data(), bytes->size());
  return key;
}

std::optional<Key> load_or_create_key(const fs::path& key_dir) {
  if (auto key = load_key(key_dir)) return key;
  if (!make_private_dirs(key_dir)) return std::nullopt;
  Key key{};
  randombytes_buf(key.data(), key.size());
  std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
  // Two programs creating the key at once must end up with the same one: a new key only
  // replaces a file that is not a usable key.
  bool written = write_private_file(key_dir / kKeyFile, bytes, /*replace=*/false);
  // A failed write may mean another program's key is already there, so that one is tried first.
  // Replacing the file makes values sealed under its former key unreadable.
  if (!written) {
    if (auto existing = load_key(key_dir)) return existing;
    written = write_private_file(key_dir / kKeyFile, bytes, /*replace=*/true);
  }
  if (!written) {
    sodium_memzero(key.data(), key.size());
    return std::nullopt;
  }
  return key;
}

}  // namespace

std::optional<fs::path> default_key_dir() {
  fs::path base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && fs::path(config).is_absolute()) {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = fs::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / "com.quarn.trovik" / "keys";
}

std::optional<std::string> protect_for_user(std::string_view plain, const fs::path& key_dir) {
  if (!sodium_ready()) return std::nullopt;
  auto key = load_or_create_key(key_dir);
  if (!key) return std::nullopt;
  std::string out(kMagic);
  // With libsodium's 24-byte nonce and 16-byte tag, a 10-byte text gives 4 + 24 + 16 + 10 = 54
  // bytes.
  out.resize(kMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
             plain.size());
  auto* nonce = reinterpret_cast<unsigned char*>(out.data() + kMagic.size());
  // A nonce must not repeat under one key, so each call draws a new one; it is stored in the clear
  // because opening needs it.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key->data());
  sodium_memzero(key->data(), key->size());
  return out;
}

std::optional<std::string> unprotect_for_user(std::string_view data, const fs::path& key_dir) {
  constexpr std::size_t kOverhead =
      kMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // The length test also keeps the subtractions below from wrapping: 44 bytes is the least
  // accepted and opens to an empty text.
  if (data.size() < kOverhead || data.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  if (!sodium_ready()) return std::nullopt;
  auto key = load_key(key_dir);
  if (!key) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(data.data() + kMagic.size());
  const unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
  std::size_t box_size = data.size() - kMagic.size() - crypto_secretbox_NONCEBYTES;
  std::string plain(box_size - crypto_secretbox_MACBYTES, '\0');
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, box_size,
                                      nonce, key->data());
  sodium_memzero(key->data(), key->size());
  if (rc != 0) return std::nullopt;
  return plain;
}

}  // namespace quarn::auth_client
