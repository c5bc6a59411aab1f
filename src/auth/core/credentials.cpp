#include "auth/core/credentials.h"

#include <argon2.h>
#include <openssl/sha.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>

#include "auth/core/argon2_text.h"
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

// The hash's memory (19 MiB) is mapped for each hash and given back after it. In small pages the
// first touches of its pages took more than twice as long as the hashing itself (a hash took
// 76 ms instead of 21 on a virtual machine); in huge pages they are a few faults. Mapped, not
// taken from the allocator, so nothing of it stays behind.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t whole_huge_pages(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

int map_hash_memory(uint8_t** memory, std::size_t bytes) {
  const std::size_t length = whole_huge_pages(bytes);
  void* mapped =
      mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
  // Only whole aligned huge pages can be backed by them: keep the aligned part of the mapping.
  auto* start = static_cast<uint8_t*>(mapped);
  uint8_t* const end = start + length + kHugePage;
  auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) &
                                             ~(uintptr_t{kHugePage} - 1));
  if (aligned != start) munmap(start, static_cast<std::size_t>(aligned - start));
  if (aligned + length != end)
    munmap(aligned + length, static_cast<std::size_t>(end - aligned - length));
  // A refusal (huge pages switched off) leaves small pages, which work as well.
  (void)madvise(aligned, length, MADV_HUGEPAGE);
  *memory = aligned;
  return ARGON2_OK;
}

void unmap_hash_memory(uint8_t* memory, std::size_t bytes) {
  munmap(memory, whole_huge_pages(bytes));
}

argon2_context hashing_context(const Argon2Text& text, std::string_view password,
                               std::vector<uint8_t>& out) {
  argon2_context context{};
  context.out = out.data();
  context.outlen = static_cast<uint32_t>(out.size());
  // The library only reads the password (no clearing flag is set).
  context.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(password.data()));
  context.pwdlen = static_cast<uint32_t>(password.size());
  context.salt = const_cast<uint8_t*>(text.salt.data());
  context.saltlen = static_cast<uint32_t>(text.salt.size());
  context.t_cost = text.passes;
  context.m_cost = text.memory_kib;
  context.lanes = text.lanes;
  context.threads = text.lanes;
  context.version = text.version;
  context.allocate_cbk = map_hash_memory;
  context.free_cbk = unmap_hash_memory;
  context.flags = ARGON2_DEFAULT_FLAGS;
  return context;
}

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
  if (password.size() > ARGON2_MAX_PWD_LENGTH)
    return err(AuthError::internal(argon2_error_message(ARGON2_PWD_TOO_LONG)));
  Argon2Text text;
  text.memory_kib = kArgonMemoryKib;
  text.passes = kArgonPasses;
  text.lanes = kArgonLanes;
  text.salt.resize(kSaltBytes);
  fill_random(text.salt);
  text.hash.resize(kHashBytes);
  argon2_context context = hashing_context(text, password, text.hash);
  int rc = argon2_ctx(&context, Argon2_id);
  if (rc != ARGON2_OK) return err(AuthError::internal(argon2_error_message(rc)));
  return format_argon2_text(text);
}

bool verify_password(std::string_view stored_hash, std::string_view password) {
  auto text = parse_argon2_text(stored_hash);
  if (!text || password.size() > ARGON2_MAX_PWD_LENGTH || text->hash.size() > ARGON2_MAX_OUTLEN)
    return false;
  std::vector<uint8_t> out(text->hash.size());
  argon2_context context = hashing_context(*text, password, out);
  // Hashes into `out` and compares it with the stored hash in constant time.
  return argon2_verify_ctx(&context, reinterpret_cast<const char*>(text->hash.data()),
                           text->type) == ARGON2_OK;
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
