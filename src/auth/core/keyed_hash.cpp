/*
 * Hashes strings with libsodium's short hash under a key drawn at construction, so separately
 * constructed instances give unrelated values for the same string.
 */
#include "auth/core/keyed_hash.h"

#include <sodium.h>

#include <cstring>

#include "common/random.h"

namespace quarn::auth {

// The size of key_ and the copy into h rely on these.
static_assert(crypto_shorthash_KEYBYTES == 16 && crypto_shorthash_BYTES == 8);

KeyedHash::KeyedHash() { fill_random(key_); }

std::size_t KeyedHash::operator()(std::string_view s) const {
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(s.data()), s.size(), key_.data());
  uint64_t h;
  std::memcpy(&h, out, sizeof h);
  return static_cast<std::size_t>(h);
}

}  // namespace quarn::auth
