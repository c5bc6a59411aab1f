#pragma once
// Who a request comes from, as the server tells clients apart for everything they share (the
// attempt limiter, the body budget, connection slots, pending desktop sign-ins).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/server/http/headers.h"
#include "auth/server/http/ip_address.h"

namespace quarn::server {

struct ClientKeying {
  // The peers whose forwarding headers name the client: the proxies in front of the service.
  std::vector<http::IpNetwork> proxies;
  // The proxy in front sets cf-connecting-ip on every request (any other proxy passes on what
  // the client wrote).
  bool trust_cf_connecting_ip = false;
};

// Loopback and private networks (10/8, 172.16/12, 192.168/16, fc00::/7), where a local reverse
// proxy connects from.
std::vector<http::IpNetwork> loopback_and_private_networks();

// Whether the key of a request from `peer` comes from its forwarding headers; when not, every
// request of that connection has the same key.
bool keyed_by_forwarding(const std::optional<http::IpAddress>& peer, const ClientKeying& keying);

// The client's key. From a believed proxy: cf-connecting-ip when trusted, else the last entry of
// x-forwarded-for (the one the proxy appended), as proxies write addresses (with a port, in
// brackets, with a zone); a blank value counts as absent. Else the peer's IP address, or
// "local" when the server was started without peer addresses. An address counts as its client:
// IPv4 (also written IPv4-mapped) as itself, IPv6 as its /64 ("2001:db8:1:2::/64"). None when a
// believed header names no address: such a request is refused, never taken as another client.
std::optional<std::string> client_address(const http::Headers& headers,
                                          const std::optional<http::IpAddress>& peer,
                                          const ClientKeying& keying);

// A client key and the wider networks its address lies in, narrowest first: an IPv6 client (a
// /64) in its /56, /48 and /32; an IPv4 address in its /24; any other key alone.
std::vector<std::string> client_networks(std::string_view client);

// The network a client is counted in for what networks share (threads, the body budget): an
// IPv4 address's /24, an IPv6 client's /48 (a site's usual allocation); any other key alone.
std::string client_network(std::string_view client);

}  // namespace quarn::server
