#pragma once
// A string hash with a random key per instance (SipHash-2-4), for maps whose keys come from
// clients: they cannot choose keys that collide.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn::auth {

class KeyedHash {
 public:
  using is_transparent = void;
  KeyedHash();  // draws a new random key
  std::size_t operator()(std::string_view s) const;

 private:
  std::array<uint8_t, 16> key_;
};

}  // namespace quarn::auth
