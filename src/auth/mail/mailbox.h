#pragma once
// One mailbox as mail headers and the SMTP envelope use it. Parsing is strict, so that nothing
// typed into a form can add a recipient, a header or a command: exactly one mailbox, either a
// bare address or a display name followed by the address in angle brackets; no comments, groups
// or lists; valid UTF-8 without control characters (CR, LF and tab included).
#include <optional>
#include <string>
#include <string_view>

namespace quarn::mail {

struct Mailbox {
  std::string display_name;  // empty when none; quoted words unquoted, words joined by a space
  std::string address;       // local part "@" domain, as written

  bool operator==(const Mailbox&) const = default;
};

// The local part is a dot-atom or a quoted string, the domain a host name (labels of letters,
// digits and inner hyphens; non-ASCII letters allowed) or an address literal in brackets.
// Non-ASCII characters are accepted where internationalised mail allows them.
std::optional<Mailbox> parse_mailbox(std::string_view text);

// A bare address alone (surrounding spaces aside), as a mailbox without a display name: what a
// mail to an account is sent to. A name with an address in angle brackets is refused, so that an
// address stored as "victim@x<attacker@y>" or "Victim<attacker@y>" reaches nobody.
std::optional<Mailbox> parse_address(std::string_view text);

// The part of the address after its "@".
std::string_view address_domain(const Mailbox& mailbox);

}  // namespace quarn::mail
