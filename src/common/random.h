#pragma once
// Random bytes from the operating system (getrandom). The kernel source does not fail
// once initialised; a failure here aborts rather than hand out predictable bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quarn {

void fill_random(std::span<uint8_t> out);
// `n` random bytes written as 2n lower-case hex characters.
std::string random_hex(std::size_t n);

}  // namespace quarn
