/*
 * Checks, mostly through tables, how a request's caller is identified: by the token in its
 * Authorization header and by a text key for its address. client_address picks that key from the
 * peer and the forwarding headers, and client_networks widens such a key into the networks around
 * it. Keys are address or network text, so parsing, containment and the shortened text form are
 * checked too: two spellings of one network must give one key.
 */
#include "auth/server/request_context.h"

#include <gtest/gtest.h>

#include "auth/server/client_address.h"
#include "auth/server/http/ip_address.h"

namespace quarn::http {
namespace {

// An empty token and no token are different results: "Bearer " with its space gives an empty
// string, while "Bearer" alone gives none. The scheme must match in case and start the value;
// blanks around the token are dropped.
TEST(BearerToken, Table) {
  struct Case {
    std::optional<std::string> header;
    std::optional<std::string> token;
  } cases[] = {
      {"Bearer abc", "abc"},
      {"Bearer    abc  \t", "abc"},
      {"Bearer ", ""},  // matches no session
      {"Bearer    ", ""},
      {"bearer abc", std::nullopt},
      {"BEARER abc", std::nullopt},
      {"Bearer", std::nullopt},
      {"Bearerabc", std::nullopt},
      {"Basic YTpi", std::nullopt},
      {" Bearer abc", std::nullopt},
      {"Bearer ab\xc3\xa9", std::nullopt},  // a byte above 0x7E
      {"Bearer a\nb", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Headers h;
    if (c.header) h.add("Authorization", *c.header);
    EXPECT_EQ(server::bearer_token(h), c.token) << c.header.value_or("(none)");
  }
  // The names differ only in case. The table adds the name capitalised, so a lookup that compared
  // case would pass over the first entry here and return abc.
  Headers two{{"authorization", "Basic x"}, {"Authorization", "Bearer abc"}};
  EXPECT_EQ(server::bearer_token(two), std::nullopt) << "only the first header counts";
}

TEST(ClientAddress, Table) {
  auto ip = [](const char* text) { return IpAddress::parse(text); };
  Headers spoof{{"cf-connecting-ip", " 203.0.113.9 "}, {"x-forwarded-for", "198.51.100.1"}};
  Headers blank_cf{{"cf-connecting-ip", "   "}, {"x-forwarded-for", " 198.51.100.1 , 10.0.0.2"}};
  Headers comma_last{{"x-forwarded-for", "198.51.100.1,"}};
  // What the client wrote comes first; the proxy appended the last entry, maybe on a line of
  // its own.
  Headers two_lines{{"x-forwarded-for", "203.0.113.1, 203.0.113.2"},
                    {"x-forwarded-for", "198.51.100.9"}};
  // Unreadable bytes refuse the request even though a good x-forwarded-for stands beside them; a
  // blank value, by contrast, counts as absent.
  Headers bad_bytes{{"cf-connecting-ip", "203.0.113.9\xff"}, {"x-forwarded-for", "198.51.100.7"}};
  Headers cf_only{{"cf-connecting-ip", "203.0.113.9"}};
  Headers v6_forwarded{{"x-forwarded-for", "2001:db8:1:2:aaaa:bbbb:cccc:dddd"}};
  Headers mapped_forwarded{{"x-forwarded-for", "::ffff:203.0.113.4"}};
  Headers not_an_address{{"x-forwarded-for", "unknown"}};
  // How a row is decided: headers count only if the peer lies in a trusted network. Then
  // cf-connecting-ip is used if cf is set and the value is not blank, next the last
  // x-forwarded-for entry, and otherwise the peer itself. Without a peer the key is "local".
  struct Case {
    const char* what;
    Headers headers;
    std::optional<IpAddress> peer;
    bool trust;
    bool cf;                         // the proxy in front sets cf-connecting-ip
    std::optional<std::string> key;  // none: the request is refused
  } cases[] = {
      {"flag clear: headers ignored", spoof, ip("127.0.0.1"), false, true, "127.0.0.1"},
      {"local proxy: cf-connecting-ip", spoof, ip("127.0.0.1"), true, true, "203.0.113.9"},
      {"cf-connecting-ip not trusted: xff", spoof, ip("127.0.0.1"), true, false, "198.51.100.1"},
      {"cf-connecting-ip alone, not trusted", cf_only, ip("127.0.0.1"), true, false, "127.0.0.1"},
      {"private proxy", spoof, ip("10.1.2.3"), true, true, "203.0.113.9"},
      {"blank cf falls through to xff's last entry", blank_cf, ip("192.168.0.5"), true, true,
       "10.0.0.2"},
      {"xff ending with a comma", comma_last, ip("127.0.0.1"), true, false, "127.0.0.1"},
      {"xff on two lines", two_lines, ip("127.0.0.1"), true, false, "198.51.100.9"},
      {"non-ASCII cf refused", bad_bytes, ip("::1"), true, true, std::nullopt},
      {"public peer: spoofed headers ignored", spoof, ip("198.51.100.200"), true, true,
       "198.51.100.200"},
      {"public IPv6 peer: its /64", spoof, ip("2001:db8::1"), true, true, "2001:db8::/64"},
      {"IPv6 peer, other host bits", Headers{}, ip("2001:db8:0:0:ffff:1:2:3"), false, false,
       "2001:db8::/64"},
      {"IPv4-mapped peer", Headers{}, ip("::ffff:198.51.100.4"), false, false, "198.51.100.4"},
      {"forwarded IPv6: its /64", v6_forwarded, ip("127.0.0.1"), true, false, "2001:db8:1:2::/64"},
      {"forwarded IPv4-mapped", mapped_forwarded, ip("127.0.0.1"), true, false, "203.0.113.4"},
      {"forwarded text that is no address", not_an_address, ip("127.0.0.1"), true, false,
       std::nullopt},
      {"unique-local IPv6 proxy", spoof, ip("fd00::2"), true, true, "203.0.113.9"},
      {"IPv4-mapped private proxy", spoof, ip("::ffff:10.0.0.1"), true, true, "203.0.113.9"},
      {"no peer: not a known proxy", spoof, std::nullopt, true, true, "local"},
      {"no peer, no headers", Headers{}, std::nullopt, false, false, "local"},
      {"172.32/16 is public", spoof, ip("172.32.0.1"), true, true, "172.32.0.1"},
      {"172.31/16 is private", spoof, ip("172.31.255.1"), true, true, "203.0.113.9"},
  };
  for (const Case& c : cases) {
    // Without trust the proxy list is empty, so no peer is believed and cf has no effect.
    server::ClientKeying keying{
        c.trust ? server::loopback_and_private_networks() : std::vector<IpNetwork>{}, c.cf};
    EXPECT_EQ(server::client_address(c.headers, c.peer, keying), c.key) << c.what;
  }
}

// Networks come narrowest first, starting with the key itself: an IPv6 /64 widens to /56, /48 and
// /32, an IPv4 address to its /24.
TEST(ClientNetworks, AClientAndTheNetworksItLiesIn) {
  EXPECT_EQ(server::client_networks("2001:db8:1:2::/64"),
            (std::vector<std::string>{"2001:db8:1:2::/64", "2001:db8:1::/56", "2001:db8:1::/48",
                                      "2001:db8::/32"}));
  // A /56 keeps the first three groups and the upper byte of the fourth, so 02ff becomes 0200.
  EXPECT_EQ(server::client_networks("2001:db8:1:2ff::/64")[1], "2001:db8:1:200::/56");
  EXPECT_EQ(server::client_networks("198.51.100.7"),
            (std::vector<std::string>{"198.51.100.7", "198.51.100.0/24"}));
  EXPECT_EQ(server::client_networks("local"), std::vector<std::string>{"local"});
}

TEST(IpNetwork, ContainsItsAddressesOnly) {
  const struct {
    const char* network;
    const char* address;
    bool inside;
  } cases[] = {
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.0", false},
      {"10.1.2.3/8", "10.9.9.9", true},  // bits after the prefix do not count
      {"172.16.0.0/12", "172.31.255.255", true},
      {"172.16.0.0/12", "172.32.0.0", false},
      {"192.0.2.7", "192.0.2.7", true},
      {"192.0.2.7", "192.0.2.8", false},
      {"127.0.0.0/8", "::ffff:127.0.0.1", true},  // IPv4-mapped counts as IPv4
      {"::/0", "10.0.0.1", false},                // families do not mix
      {"0.0.0.0/0", "203.0.113.1", true},
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/33", "2001:db8:8000::1", false},
      {"::1", "::1", true},
      {"::ffff:10.0.0.1", "10.0.0.1", true},  // an IPv4-mapped network is the IPv4 one
      {"::ffff:10.0.0.1", "::ffff:10.0.0.1", true},
      {"::ffff:10.0.0.0/104", "10.1.2.3", true},
      {"::ffff:10.0.0.0/104", "11.0.0.1", false},
  };
  for (const auto& c : cases) {
    std::optional<IpNetwork> network = IpNetwork::parse(c.network);
    ASSERT_TRUE(network) << c.network;
    EXPECT_EQ(network->contains(*IpAddress::parse(c.address)), c.inside)
        << c.network << " " << c.address;
  }
  // 33 and 129 are one past the bits of an IPv4 and an IPv6 address. After a slash a whole decimal
  // number must follow.
  for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/a", "10.0.0/8", "x/8",
                          "10.0.0.0/08a", ""}) {
    EXPECT_FALSE(IpNetwork::parse(bad)) << bad;
  }
}

// In 0:0:1:: the five trailing zero groups outnumber the two leading ones, so only the tail is
// shortened.
TEST(IpAddressText, CompressedForms) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"::1", "::1"},
      {"::", "::"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // a single zero group stays
      {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},           // the longer run is shortened
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // the first of equal runs
      {"FE80::ABCD", "fe80::abcd"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      {"1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7:0"},
      {"0:0:1::", "0:0:1::"},
  };
  for (const Case& c : cases) {
    auto a = IpAddress::parse(c.in);
    ASSERT_TRUE(a) << c.in;
    EXPECT_EQ(a->to_string(), c.out) << c.in;
  }
  EXPECT_EQ(IpAddress::parse("::ffff:10.0.0.1")->unmapped().to_string(), "10.0.0.1");
  EXPECT_FALSE(IpAddress::parse("not an address"));
  // A text is an address whole or not at all: what follows a NUL is part of it.
  using namespace std::string_view_literals;
  for (std::string_view cut : {"10.0.0.1\0"sv, "20::1\0\0/12"sv, "::1\0x"sv}) {
    EXPECT_FALSE(IpAddress::parse(cut)) << cut.size();
    EXPECT_FALSE(IpNetwork::parse(cut)) << cut.size();
  }
}

}  // namespace
}  // namespace quarn::http
