#include "auth/client/listener_owner.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "http_client/url.h"

namespace quarn::auth_client {
namespace {

// Both families as IPv6 addresses, IPv4 mapped (::ffff:a.b.c.d): a connection over IPv4 that a
// listener on IPv6's any-address accepted is listed in tcp6 with its mapped form.
using Address = std::array<unsigned char, 16>;

constexpr std::string_view kListen = "0A";    // the kernel's TCP_LISTEN
constexpr std::string_view kTimeWait = "06";  // owned by no program: the kernel lists uid 0

Address mapped(const unsigned char* v4) {
  Address a{};
  a[10] = a[11] = 0xff;
  std::memcpy(a.data() + 12, v4, 4);
  return a;
}

bool is_mapped(const Address& a) {
  return std::all_of(a.begin(), a.begin() + 10, [](unsigned char b) { return b == 0; }) &&
         a[10] == 0xff && a[11] == 0xff;
}

bool is_loopback(const Address& a) {
  static const Address v6_loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return a == v6_loopback || (is_mapped(a) && a[12] == 127);
}

// A listener here answers connections to the loopback too.
bool reaches_loopback(const Address& a) {
  const bool any = std::all_of(a.begin() + 12, a.end(), [](unsigned char b) { return b == 0; });
  return is_loopback(a) || (any && (is_mapped(a) || a == Address{}));
}

std::optional<uint32_t> hex_number(std::string_view hex) {
  uint32_t value = 0;
  auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  if (error != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
  return value;
}

// An address as the kernel writes it: each 32-bit word in hexadecimal, as the machine holds it.
std::optional<Address> kernel_address(std::string_view hex) {
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  unsigned char bytes[16];
  for (size_t i = 0; i * 8 < hex.size(); ++i) {
    auto word = hex_number(hex.substr(i * 8, 8));
    if (!word) return std::nullopt;
    std::memcpy(bytes + i * 4, &*word, 4);
  }
  if (hex.size() == 8) return mapped(bytes);
  Address a{};
  std::memcpy(a.data(), bytes, 16);
  return a;
}

std::optional<Address> numeric_address(const std::string& text) {
  unsigned char v4[4];
  if (::inet_pton(AF_INET, text.c_str(), v4) == 1) return mapped(v4);
  Address a{};
  if (::inet_pton(AF_INET6, text.c_str(), a.data()) == 1) return a;
  return std::nullopt;
}

struct End {
  Address address;
  unsigned port = 0;
  bool operator==(const End&) const = default;
};

struct SocketEntry {
  End local;
  End remote;
  std::string_view state;
  uid_t owner = 0;
};

std::optional<End> kernel_end(std::string_view field) {
  const size_t colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto address = kernel_address(field.substr(0, colon));
  auto port = hex_number(field.substr(colon + 1));
  if (!address || !port) return std::nullopt;
  return End{*address, *port};
}

// The fields of a line of the lists, split at spaces.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return fields;
    line.remove_prefix(start);
    const size_t end = std::min(line.find(' '), line.size());
    fields.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
}

// Hands each socket of one of the kernel's lists to `visit` until it returns true, and says
// whether it did. Each line: slot, local address:port, remote address:port, state, queues,
// timer, retransmits, owner uid, ...
bool scan_list(const char* file, const std::function<bool(const SocketEntry&)>& visit) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // the heading
  std::vector<std::string_view> fields;
  while (std::getline(in, line)) {
    fields = fields_of(line);
    if (fields.size() < 8) continue;
    auto local = kernel_end(fields[1]);
    auto remote = kernel_end(fields[2]);
    uid_t owner = 0;
    auto [end, error] =
        std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), owner);
    if (!local || !remote || error != std::errc() || end != fields[7].data() + fields[7].size()) {
      continue;
    }
    if (visit(SocketEntry{*local, *remote, fields[3], owner})) return true;
  }
  return false;
}

// Both lists, IPv4's first; a list that cannot be read lists nothing.
void scan_lists(const std::function<bool(const SocketEntry&)>& visit) {
  if (!scan_list("/proc/net/tcp", visit)) scan_list("/proc/net/tcp6", visit);
}

std::string user_name(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

bool is_loopback_host(std::string host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  in_addr v4{};
  if (::inet_aton(host.c_str(), &v4) != 0) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

std::optional<uid_t> foreign_listener(std::uint16_t port, uid_t uid) {
  std::optional<uid_t> foreign;
  scan_lists([&](const SocketEntry& entry) {
    if (entry.state == kListen && entry.local.port == port &&
        reaches_loopback(entry.local.address) && entry.owner != uid) {
      foreign = entry.owner;
    }
    return foreign.has_value();
  });
  return foreign;
}

std::string foreign_port_text(std::uint16_t port, uid_t owner) {
  const std::string number = std::to_string(port);
  return "Port " + number + " on this machine is taken by another user's service (" +
         user_name(owner) +
         "), not by your own account server: nothing is sent there. Stop that service, or give "
         "your account server another port (port and serverUrl in auth.json).";
}

std::optional<std::string> foreign_local_service(std::string_view url) {
  auto parsed = http_client::parse_url(url);
  if (!parsed || parsed->port <= 0 || parsed->port > 65535 || !is_loopback_host(parsed->host)) {
    return std::nullopt;
  }
  const auto port = static_cast<std::uint16_t>(parsed->port);
  if (auto owner = foreign_listener(port, ::geteuid())) return foreign_port_text(port, *owner);
  return std::nullopt;
}

std::optional<std::string> foreign_peer(const http_client::ConnectionEnds& ends, uid_t uid) {
  const std::string unknown =
      "Whose service answers on port " + std::to_string(ends.remote_port) +
      " of this machine could not be told, so it is not taken for your own account server: "
      "nothing is sent there.";
  auto local = numeric_address(ends.local_address);
  auto remote = numeric_address(ends.remote_address);
  if (!local || !remote) return unknown;
  const End ours{*local, ends.local_port};
  const End theirs{*remote, ends.remote_port};
  // The lists are read while sockets come and go, and a read can pass over a socket that was
  // there all along: a peer on the loopback is looked for twice before it counts as not found.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<uid_t> owner;
    scan_lists([&](const SocketEntry& entry) {
      if (entry.local == theirs && entry.remote == ours && entry.state != kTimeWait) {
        owner = entry.owner;
      }
      return owner.has_value();
    });
    if (owner) {
      if (*owner == uid) return std::nullopt;
      return foreign_port_text(ends.remote_port, *owner);
    }
    // Another machine's end is in no list of this one.
    if (!is_loopback(*remote)) return std::nullopt;
  }
  return unknown;
}

}  // namespace quarn::auth_client
