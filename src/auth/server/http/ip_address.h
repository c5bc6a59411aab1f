#pragma once
// The peer address of a connection, independent of the socket library.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::http {

class IpAddress {
 public:
  static IpAddress v4(std::array<uint8_t, 4> bytes);
  // An IPv4-mapped IPv6 address (::ffff:a.b.c.d) stays IPv6 here; see unmapped().
  static IpAddress v6(std::array<uint8_t, 16> bytes);
  // Dotted decimal or any valid IPv6 text.
  static std::optional<IpAddress> parse(std::string_view text);
  // An entry of a forwarding header as proxies write it: a bare address, IPv4 with a port
  // ("192.0.2.1:4711"), IPv6 in brackets with or without a port ("[2001:db8::1]:4711"); an
  // IPv6 zone ("fe80::1%eth0") is left out. None for anything else, also for IPv4 written with
  // leading zeros ("010.030.000.001"), which some readers take as octal and others as decimal.
  static std::optional<IpAddress> parse_forwarded(std::string_view entry);

  bool is_v4() const { return v4_; }
  // The IPv4 address inside an IPv4-mapped IPv6 address; otherwise the address itself.
  IpAddress unmapped() const;
  // The address with every bit after its first `bits` zero: its network of that size.
  IpAddress masked(unsigned bits) const;
  // 32 for IPv4, 128 for IPv6.
  unsigned bit_count() const { return v4_ ? 32 : 128; }

  // Dotted decimal for IPv4; the compressed form of RFC 5952 for IPv6.
  std::string to_string() const;

  bool operator==(const IpAddress&) const = default;

 private:
  IpAddress() = default;
  bool is_mapped_v4() const;
  bool v4_ = true;
  std::array<uint8_t, 16> bytes_{};  // IPv4 uses the first four
};

// A block of addresses: "192.0.2.0/24", "2001:db8::/32", or one address ("192.0.2.7"). IPv4
// written as IPv4-mapped IPv6 ("::ffff:192.0.2.0/120") is the IPv4 block.
class IpNetwork {
 public:
  // Bits after the prefix are ignored ("10.1.2.3/8" is 10.0.0.0/8).
  static std::optional<IpNetwork> parse(std::string_view text);
  // An IPv4-mapped IPv6 address counts as its IPv4 address.
  bool contains(const IpAddress& address) const;

 private:
  IpNetwork(IpAddress base, unsigned bits) : base_(base), bits_(bits) {}
  IpAddress base_;
  unsigned bits_;
};

}  // namespace quarn::http
