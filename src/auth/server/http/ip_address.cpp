#include "auth/server/http/ip_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

namespace quarn::http {

IpAddress IpAddress::v4(std::array<uint8_t, 4> bytes) {
  IpAddress a;
  a.v4_ = true;
  std::copy(bytes.begin(), bytes.end(), a.bytes_.begin());
  return a;
}

IpAddress IpAddress::v6(std::array<uint8_t, 16> bytes) {
  IpAddress a;
  a.v4_ = false;
  a.bytes_ = bytes;
  return a;
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  std::string s(text);
  std::array<uint8_t, 4> b4{};
  if (inet_pton(AF_INET, s.c_str(), b4.data()) == 1) return v4(b4);
  std::array<uint8_t, 16> b6{};
  if (inet_pton(AF_INET6, s.c_str(), b6.data()) == 1) return v6(b6);
  return std::nullopt;
}

bool IpAddress::is_mapped_v4() const {
  if (v4_) return false;
  return std::all_of(bytes_.begin(), bytes_.begin() + 10, [](uint8_t b) { return b == 0; }) &&
         bytes_[10] == 0xFF && bytes_[11] == 0xFF;
}

IpAddress IpAddress::unmapped() const {
  if (!is_mapped_v4()) return *this;
  return v4({bytes_[12], bytes_[13], bytes_[14], bytes_[15]});
}

IpAddress IpAddress::network_64() const {
  if (v4_) return *this;
  IpAddress a = *this;
  std::fill(a.bytes_.begin() + 8, a.bytes_.end(), uint8_t{0});
  return a;
}

namespace {

std::string dotted(const uint8_t* b) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return buf;
}

}  // namespace

std::string IpAddress::to_string() const {
  if (v4_) return dotted(bytes_.data());
  if (is_mapped_v4()) return "::ffff:" + dotted(bytes_.data() + 12);

  std::array<unsigned, 8> groups{};
  for (int i = 0; i < 8; ++i) groups[i] = (bytes_[2 * i] << 8) | bytes_[2 * i + 1];
  // The longest run of two or more zero groups is shortened to "::"; the first one on a tie.
  int best = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  if (best_len < 2) best = -1;

  std::string out;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", groups[i]);
    out += buf;
  }
  return out;
}

bool IpAddress::is_loopback() const {
  IpAddress a = unmapped();
  if (a.v4_) return a.bytes_[0] == 127;
  return std::all_of(a.bytes_.begin(), a.bytes_.begin() + 15, [](uint8_t b) { return b == 0; }) &&
         a.bytes_[15] == 1;
}

bool IpAddress::is_loopback_or_private() const {
  if (is_loopback()) return true;
  IpAddress a = unmapped();
  const auto& b = a.bytes_;
  if (a.v4_) {
    return b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168);
  }
  return (b[0] & 0xFE) == 0xFC;
}

}  // namespace quarn::http
