/*
 * Fills buffers from getrandom and writes such bytes as hex text, ending the program when the
 * system call fails.
 */
#include "common/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quarn {

void fill_random(std::span<uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // A call may give fewer bytes than asked for, so each round goes on from `done`.
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("getrandom");
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
}

std::string random_hex(std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::vector<uint8_t> bytes(n);
  fill_random(bytes);
  std::string out;
  out.reserve(2 * n);
  for (uint8_t b : bytes) {
    // High half first: 0x3A gives "3a".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace quarn
