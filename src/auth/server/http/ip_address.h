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

  bool is_v4() const { return v4_; }
  // The IPv4 address inside an IPv4-mapped IPv6 address; otherwise the address itself.
  IpAddress unmapped() const;
  // The /64 network of an IPv6 address (its last 64 bits zero); an IPv4 address unchanged.
  IpAddress network_64() const;

  // Dotted decimal for IPv4; the compressed form of RFC 5952 for IPv6.
  std::string to_string() const;

  bool is_loopback() const;
  // Loopback, RFC 1918 (10/8, 172.16/12, 192.168/16) or IPv6 unique-local (fc00::/7):
  // where a local reverse proxy would connect from.
  bool is_loopback_or_private() const;

  bool operator==(const IpAddress&) const = default;

 private:
  IpAddress() = default;
  bool is_mapped_v4() const;
  bool v4_ = true;
  std::array<uint8_t, 16> bytes_{};  // IPv4 uses the first four
};

}  // namespace quarn::http
