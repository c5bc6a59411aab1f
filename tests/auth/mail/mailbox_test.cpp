// What counts as one mailbox: nothing typed into a form may become a second recipient, a header
// or an SMTP command.
#include "auth/mail/mailbox.h"

#include <gtest/gtest.h>

namespace quarn::mail {
namespace {

// Table-driven checks of the two parsers. parse_mailbox splits text into a display name and an
// address, or returns nothing; the first two tests hold its accepted and refused inputs.
// parse_address is stricter: it takes a bare address and leaves the name empty, so some texts that
// parse_mailbox accepts are refused there.
TEST(Mailbox, AcceptsOneAddressWithOrWithoutADisplayName) {
  struct Case {
    std::string_view text;
    std::string_view name;
    std::string_view address;
  };
  // Outer spaces are dropped. Quotes and backslashes around a display name are removed, so
  // "Trovik, Quarn" comes back without its quotes, but a quoted local part keeps them as part of
  // the address. A domain needs no dot.
  const Case cases[] = {
      {"ada@example.org", "", "ada@example.org"},
      {"  ada@example.org  ", "", "ada@example.org"},
      {"<ada@example.org>", "", "ada@example.org"},
      {"Quarn Trovik <noreply@quarn.test>", "Quarn Trovik", "noreply@quarn.test"},
      {"\"Trovik, Quarn\" <a@b.example>", "Trovik, Quarn", "a@b.example"},
      {"\"Say \\\"hi\\\"\" <a@b.example>", "Say \"hi\"", "a@b.example"},
      {"J. Q. Public <jq@example.org>", "J. Q. Public", "jq@example.org"},
      {"first.last+tag@mail.example.org", "", "first.last+tag@mail.example.org"},
      {"\"two words\"@example.org", "", "\"two words\"@example.org"},
      {"Jörg Müller <jörg@bücher.example>", "Jörg Müller", "jörg@bücher.example"},
      {"a@[127.0.0.1]", "", "a@[127.0.0.1]"},
      {"root@localhost", "", "root@localhost"},
      {"a@b", "", "a@b"},
  };
  for (const Case& c : cases) {
    std::optional<Mailbox> m = parse_mailbox(c.text);
    // Stops the test before an empty optional would be dereferenced below.
    ASSERT_TRUE(m.has_value()) << c.text;
    EXPECT_EQ(m->display_name, c.name) << c.text;
    EXPECT_EQ(m->address, c.address) << c.text;
  }
}

TEST(Mailbox, RefusesAnythingButExactlyOneMailbox) {
  // Spaces around an address are trimmed in the accepted cases, yet a trailing line break is
  // refused here: trimming must not swallow control characters. Lists are refused as a whole, not
  // cut down to their first entry.
  const std::string_view cases[] = {
      "",
      "ada",
      "@example.org",
      "ada@",
      "a@b@c.example",
      "ada@example.org\r\nBcc: someone@else.example",  // header injection
      "ada@example.org\r\n",
      "ada@example.org\n",
      "ada\t@example.org",
      "Ada\t<ada@example.org>",
      "ada@example.org\x7f",
      "ada@example.org\xc2\x85",  // NEL, a C1 control character
      "ada@exa\xffmple.org",      // not UTF-8
      "a@b.example, c@d.example",
      "A <a@b.example>, C <c@d.example>",
      "a b@example.org",
      ".ada@example.org",
      "ada.@example.org",
      "a..da@example.org",
      "ada@-example.org",
      "ada@example-.org",
      "ada@example..org",
      "ada@exa_mple.org",
      "ada@example.org (comment)",
      "group: ada@example.org;",
      "Ada <ada@example.org",
      "Ada ada@example.org>",
      "Ada <ada@example.org> trailing",
      "Na\"me\" <ada@example.org>",
      "\"unclosed <ada@example.org>",
      "Ada <<ada@example.org>>",
      "Ada <>",
      "a@[]",
      "a@[1.2.3.4\\]",
  };
  for (std::string_view text : cases) {
    EXPECT_EQ(parse_mailbox(text), std::nullopt) << text;
  }
  // A NUL inside is refused too.
  EXPECT_EQ(parse_mailbox(std::string_view("ada@example.org\0x", 17)), std::nullopt);
}

// A recipient is an address alone: whatever would make a name and another address is refused.
TEST(Mailbox, AnAddressAloneHasNoNameAndNoBrackets) {
  // Surrounding spaces are trimmed here as well, and non-ASCII letters are kept as typed.
  EXPECT_EQ(parse_address("  ada@example.org "), (Mailbox{"", "ada@example.org"}));
  EXPECT_EQ(parse_address("jörg@bücher.example"), (Mailbox{"", "jörg@bücher.example"}));
  // "Victim <...>" and the address in bare brackets have forms that parse_mailbox accepts; only
  // the stricter parser turns them away.
  for (std::string_view text :
       {"victim@example.org<attacker@evil.example>", "Victim<attacker@evil.example>",
        "Victim <attacker@evil.example>", "<attacker@evil.example>", "a@b.example, c@d.example",
        "ada@example.org\r\nBcc: x@y.example", "ada"}) {
    EXPECT_EQ(parse_address(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace quarn::mail
