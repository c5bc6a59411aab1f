/*
 * Converts Argon2 parameters, salt and hash to their stored text and back. The parser keeps one
 * view of the remaining text, which the take helpers shorten from the front as they match, so each
 * step begins where the last one stopped. A part that does not match ends the parse with none.
 */
#include "auth/core/argon2_text.h"

#include <sodium.h>

#include <charconv>

namespace quarn::auth {
namespace {

constexpr int kBase64 = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;

std::string base64(const std::vector<uint8_t>& bytes) {
  // The length libsodium gives includes the terminating NUL: 16 bytes need 22 characters, so 23
  // here.
  std::string out(sodium_base64_encoded_len(bytes.size(), kBase64), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), kBase64);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::vector<uint8_t>> from_base64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Four characters carry three bytes, and the extra one covers rounding: 22 characters give room
  // for 17 bytes, of which 16 are used.
  std::vector<uint8_t> bytes(text.size() * 3 / 4 + 1);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character outside the alphabet and still
  // reports success. Comparing `end` with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, kBase64) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// On a mismatch the text stays as it was, so the caller can try another prefix or treat the part
// as optional.
bool take(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

std::optional<uint32_t> take_number(std::string_view& text) {
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts no leading space or sign for an unsigned value, and a number above
  // 4294967295 gives an error rather than wrapping.
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

std::optional<uint32_t> take_field(std::string_view& text, std::string_view name) {
  if (!take(text, name)) return std::nullopt;
  return take_number(text);
}

}  // namespace

std::string format_argon2_text(const Argon2Text& text) {
  std::string out = "$";
  out += argon2_type2string(text.type, 0);
  out += "$v=" + std::to_string(text.version);
  out += "$m=" + std::to_string(text.memory_kib);
  out += ",t=" + std::to_string(text.passes);
  out += ",p=" + std::to_string(text.lanes);
  out += "$" + base64(text.salt) + "$" + base64(text.hash);
  return out;
}

std::optional<Argon2Text> parse_argon2_text(std::string_view text) {
  Argon2Text out;
  // The closing "$" belongs to the prefix, so "$argon2i$" cannot match the start of "$argon2id$".
  if (take(text, "$argon2id$"))
    out.type = Argon2_id;
  else if (take(text, "$argon2i$"))
    out.type = Argon2_i;
  else if (take(text, "$argon2d$"))
    out.type = Argon2_d;
  else
    return std::nullopt;
  // Replaces the struct's default of ARGON2_VERSION_13, which must not stand for a text that names
  // no version.
  out.version = ARGON2_VERSION_10;
  if (take(text, "v=")) {
    auto version = take_number(text);
    if (!version || !take(text, "$")) return std::nullopt;
    out.version = *version;
  }
  auto memory = take_field(text, "m=");
  auto passes = memory ? take_field(text, ",t=") : std::nullopt;
  auto lanes = passes ? take_field(text, ",p=") : std::nullopt;
  // A missing field makes the ones after it none as well, so testing `lanes` covers all three
  // before they are read.
  if (!lanes || !take(text, "$")) return std::nullopt;
  out.memory_kib = *memory;
  out.passes = *passes;
  out.lanes = *lanes;
  const std::size_t dollar = text.find('$');
  if (dollar == std::string_view::npos) return std::nullopt;
  auto salt = from_base64(text.substr(0, dollar));
  // A further "$" would fall into this part, where from_base64 refuses it.
  auto hash = from_base64(text.substr(dollar + 1));
  if (!salt || !hash) return std::nullopt;
  out.salt = std::move(*salt);
  out.hash = std::move(*hash);
  return out;
}

}  // namespace quarn::auth
