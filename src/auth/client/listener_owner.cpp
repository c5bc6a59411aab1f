#include "auth/client/listener_owner.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "http_client/url.h"

namespace quarn::auth_client {
namespace {

constexpr std::string_view kListen = "0A";  // the kernel's TCP_LISTEN

// A local address as the kernel writes it (each 32-bit word in hexadecimal, in the machine's
// own byte order) that a connection to the loopback reaches: a loopback address, the
// unspecified one, or IPv4's loopback mapped into IPv6.
bool reaches_loopback(std::string_view hex) {
  auto word = [&](size_t i) -> std::optional<uint32_t> {
    if (hex.size() < (i + 1) * 8) return std::nullopt;
    unsigned value = 0;
    if (std::sscanf(std::string(hex.substr(i * 8, 8)).c_str(), "%8x", &value) != 1) {
      return std::nullopt;
    }
    return ntohl(static_cast<uint32_t>(value));  // back to the network order's value
  };
  if (hex.size() == 8) {
    auto v4 = word(0);
    return v4 && (*v4 == 0 || (*v4 >> 24) == 127);
  }
  if (hex.size() != 32) return false;
  uint32_t words[4];
  for (size_t i = 0; i < 4; ++i) {
    auto w = word(i);
    if (!w) return false;
    words[i] = *w;
  }
  const bool zero_start = words[0] == 0 && words[1] == 0;
  if (zero_start && words[2] == 0 && (words[3] == 0 || words[3] == 1)) return true;  // :: and ::1
  return zero_start && words[2] == 0xffff && ((words[3] >> 24) == 127 || words[3] == 0);
}

// The uids of the listeners in one of the kernel's lists that reach the loopback on `port`.
void scan_list(const char* file, std::uint16_t port, uid_t uid, std::optional<uid_t>& foreign) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // the heading
  while (!foreign && std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    unsigned long owner = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> owner)) {
      continue;
    }
    const size_t colon = local.find(':');
    if (state != kListen || colon == std::string::npos) continue;
    unsigned local_port = 0;
    if (std::sscanf(local.c_str() + colon + 1, "%4x", &local_port) != 1 || local_port != port) {
      continue;
    }
    if (!reaches_loopback(std::string_view(local).substr(0, colon))) continue;
    if (owner != uid) foreign = static_cast<uid_t>(owner);
  }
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
  scan_list("/proc/net/tcp", port, uid, foreign);
  if (!foreign) scan_list("/proc/net/tcp6", port, uid, foreign);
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

}  // namespace quarn::auth_client
