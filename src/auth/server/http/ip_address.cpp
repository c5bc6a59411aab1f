/*
 * Turns address text into bytes and back, and tells whether an address lies in a network.
 * parse_forwarded strips brackets, port and zone, IpNetwork::parse strips the prefix length, and
 * both leave the address itself to IpAddress::parse, where inet_pton judges it. Both families
 * share one 16-byte array beside a family flag. A network keeps its base masked, because
 * contains() brings the address into the same form and then tests for equality.
 */
#include "auth/server/http/ip_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

namespace quarn::http {

namespace {

bool is_digits(std::string_view text, std::size_t max_length) {
  return !text.empty() && text.size() <= max_length &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_port(std::string_view text) { return is_digits(text, 5); }

}  // namespace

IpAddress IpAddress::v4(std::array<uint8_t, 4> bytes) {
  IpAddress a;
  a.v4_ = true;
  // The other twelve bytes stay zero from the initializer; operator== compares all sixteen, so
  // stray values there would make equal IPv4 addresses differ.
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
  // inet_pton reads up to the first NUL: "10.0.0.1\0/8" would pass for 10.0.0.1.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string s(text);
  std::array<uint8_t, 4> b4{};
  if (inet_pton(AF_INET, s.c_str(), b4.data()) == 1) return v4(b4);
  std::array<uint8_t, 16> b6{};
  if (inet_pton(AF_INET6, s.c_str(), b6.data()) == 1) return v6(b6);
  return std::nullopt;
}

std::optional<IpAddress> IpAddress::parse_forwarded(std::string_view entry) {
  if (entry.starts_with('[')) {
    // [IPv6] or [IPv6]:port
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view after = entry.substr(close + 1);
    if (!after.empty() && !(after.starts_with(':') && is_port(after.substr(1)))) {
      return std::nullopt;
    }
    // For "[2001:db8::1]:4711" close is 12, so the 11 characters from index 1 remain.
    entry = entry.substr(1, close - 1);
    if (entry.find(':') == std::string_view::npos) return std::nullopt;  // IPv6 only
  } else if (std::size_t colon = entry.find(':');
             colon != std::string_view::npos &&
             entry.find(':', colon + 1) == std::string_view::npos) {
    // One colon: IPv4:port (an IPv6 address has at least two).
    if (!is_port(entry.substr(colon + 1))) return std::nullopt;
    entry = entry.substr(0, colon);
    if (entry.find('.') == std::string_view::npos) return std::nullopt;
  }
  if (std::size_t zone = entry.find('%'); zone != std::string_view::npos) {
    // An empty zone, or a zone in an entry without a colon, is refused.
    if (zone + 1 == entry.size() || entry.find(':') == std::string_view::npos) return std::nullopt;
    entry = entry.substr(0, zone);
  }
  return parse(entry);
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

IpAddress IpAddress::masked(unsigned bits) const {
  IpAddress a = *this;
  const unsigned total = bit_count();
  for (unsigned bit = std::min(bits, total); bit < total; ++bit) {
    a.bytes_[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
  }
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
      // For 2001:db8::1 the run starts at group 2 and is 5 long: i moves to 6, the loop's ++i to
      // 7, and the "::" now at the end keeps a further colon out.
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", groups[i]);
    out += buf;
  }
  return out;
}

std::optional<IpNetwork> IpNetwork::parse(std::string_view text) {
  const std::size_t slash = text.find('/');
  std::optional<IpAddress> base = IpAddress::parse(text.substr(0, slash));
  if (!base) return std::nullopt;
  unsigned bits = base->bit_count();
  if (slash != std::string_view::npos) {
    std::string_view digits = text.substr(slash + 1);
    // Three digits at most keep the sum below 1000, so it cannot overflow before the range check;
    // a slash with nothing after it is refused too.
    if (!is_digits(digits, 3)) return std::nullopt;
    bits = 0;
    for (char c : digits) bits = bits * 10 + static_cast<unsigned>(c - '0');
    if (bits > base->bit_count()) return std::nullopt;
  }
  // A network written as IPv4-mapped addresses is the IPv4 network they map: a mapped address
  // counts as its IPv4 address, and so must the network that holds it.
  if (!base->is_v4() && bits >= 96 && base->unmapped().is_v4()) {
    base = base->unmapped();
    bits -= 96;
  }
  return IpNetwork(base->masked(bits), bits);
}

bool IpNetwork::contains(const IpAddress& address) const {
  const IpAddress a = address.unmapped();
  return a.is_v4() == base_.is_v4() && a.masked(bits_) == base_;
}

}  // namespace quarn::http
