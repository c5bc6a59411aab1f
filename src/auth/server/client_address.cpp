#include "auth/server/client_address.h"

#include "common/unicode.h"

namespace quarn::server {

namespace {

// An address's text with the length of its network when that is not the whole address.
std::string network_text(const http::IpAddress& address, unsigned bits) {
  std::string text = address.masked(bits).to_string();
  if (bits < address.bit_count()) text += "/" + std::to_string(bits);
  return text;
}

// One client is one IPv4 address, or one IPv6 /64: a single host is commonly given a whole
// /64, so its other 2^64 addresses are the same client. An IPv4-mapped address is its IPv4.
std::string client_key(const http::IpAddress& address) {
  const http::IpAddress a = address.unmapped();
  return network_text(a, a.is_v4() ? 32 : 64);
}

// What a believed header says: no header or a blank value is none; anything else must be an
// address.
struct Forwarded {
  bool present = false;
  std::optional<http::IpAddress> address;
};

Forwarded read_forwarded(std::optional<std::string_view> value, bool last_entry) {
  if (!value) return {};
  if (!http::is_visible_ascii_or_tab(*value)) return {true, std::nullopt};
  std::string_view entry = *value;
  if (last_entry) {
    // Each proxy appends the address it received the request from, so only the last entry was
    // written by ours; the entries before it are whatever the client chose to send.
    if (std::size_t comma = entry.rfind(','); comma != std::string_view::npos) {
      entry = entry.substr(comma + 1);
    }
  }
  entry = trim_white_space(entry);
  if (entry.empty()) return {};
  return {true, http::IpAddress::parse_forwarded(entry)};
}

}  // namespace

std::vector<http::IpNetwork> loopback_and_private_networks() {
  std::vector<http::IpNetwork> networks;
  for (const char* text :
       {"127.0.0.0/8", "::1", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "fc00::/7"}) {
    networks.push_back(*http::IpNetwork::parse(text));
  }
  return networks;
}

bool keyed_by_forwarding(const std::optional<http::IpAddress>& peer, const ClientKeying& keying) {
  if (!peer) return false;
  for (const http::IpNetwork& proxy : keying.proxies) {
    if (proxy.contains(*peer)) return true;
  }
  return false;
}

std::optional<std::string> client_address(const http::Headers& headers,
                                          const std::optional<http::IpAddress>& peer,
                                          const ClientKeying& keying) {
  if (keyed_by_forwarding(peer, keying)) {
    Forwarded named;
    if (keying.trust_cf_connecting_ip)
      named = read_forwarded(headers.first("cf-connecting-ip"), false);
    // Several header lines form one list, so the last entry is in the last line.
    if (!named.present) named = read_forwarded(headers.last("x-forwarded-for"), true);
    if (named.present) {
      if (!named.address) return std::nullopt;
      return client_key(*named.address);
    }
  }
  if (peer) return client_key(*peer);
  return "local";
}

std::vector<std::string> client_networks(std::string_view client) {
  std::vector<std::string> networks{std::string(client)};
  std::optional<http::IpAddress> address;
  if (std::size_t slash = client.find('/'); slash != std::string_view::npos) {
    if (client.substr(slash) == "/64") address = http::IpAddress::parse(client.substr(0, slash));
  } else if (client.find('.') != std::string_view::npos) {
    address = http::IpAddress::parse(client);
  }
  if (!address) return networks;
  if (address->is_v4()) {
    networks.push_back(network_text(*address, 24));
  } else {
    for (unsigned bits : {56u, 48u, 32u}) networks.push_back(network_text(*address, bits));
  }
  return networks;
}

std::string client_network(std::string_view client) {
  std::vector<std::string> networks = client_networks(client);
  // The client alone; an IPv4 address and its /24; an IPv6 /64 and its /56, /48 and /32.
  return networks[networks.size() == 4 ? 2 : networks.size() - 1];
}

}  // namespace quarn::server
