// Sending over SMTP to the fixture's receiver (STARTTLS with AUTH, TLS from the first byte, and
// a plain listener), to a closed port and to a server that accepts and never answers. What
// arrived is decoded by the receiver's own MIME parser.
#include "auth/mail/send_mail.h"

#include <gmock/gmock.h>

#include <mutex>

#include "auth/mail/outbox.h"
#include "auth/pages/mail_texts.h"
#include "logs/log_lines.h"
#include "smtp/silent_server.h"
#include "smtp/smtp_receiver.h"

namespace quarn::mail {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs send_mail against local servers and checks either the mail as the receiver decoded it or
// the error that came back. Successful sends go to a unique recipient, by which the test finds its
// own mail. Failing sends use a silent server, a closed port or altered copies of working
// settings. The last two tests send through SmtpOutbox, to see a running send aborted on close and
// failures logged. The token only fills the links in the mail texts.
constexpr std::string_view kToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Tests take copies of the receiver's settings and change single fields, so one altered case does
// not affect the next.
class SendMail : public ::testing::Test {
 protected:
  test::SmtpReceiver receiver_;
};

TEST_F(SendMail, BothWaysOfStartingTlsDeliverTheExactTexts) {
  auth::SmtpConfig tls_without_user = receiver_.tls_settings();
  // A password alone does not make the client authenticate.
  tls_without_user.password = "not used without a user name";
  struct Case {
    auth::SmtpConfig settings;
    pages::MailText text;
    // Holds the user name the receiver should have seen, or nullopt when the client must not log
    // in.
    std::optional<std::string> auth;
    std::string listener;
  };
  const std::string url = "https://quarn.example";
  // The reset mails go over STARTTLS with a login, the other two over TLS from the first byte
  // without one.
  const Case cases[] = {
      {receiver_.starttls_settings(), pages::reset_mail_text(url, kToken, pages::Lang::en),
       receiver_.username, "starttls"},
      {receiver_.starttls_settings(), pages::reset_mail_text(url, kToken, pages::Lang::de),
       receiver_.username, "starttls"},
      {tls_without_user, pages::confirmation_mail_text(url, kToken, pages::Lang::de), std::nullopt,
       "tls"},
      {tls_without_user, pages::google_account_mail_text(url, pages::Lang::en), std::nullopt,
       "tls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.subject);
    // The receiver serves all cases of the loop, so a recipient of its own lets the size check
    // below prove that this mail arrived exactly once.
    const std::string to = test::unique_address("texts");
    auto sent = send_mail(c.settings, to, c.text.subject, c.text.body, receiver_.trusted());
    ASSERT_TRUE(sent.ok()) << sent.error().display();
    std::vector<test::ReceivedMail> got = receiver_.mails_to(to);
    ASSERT_EQ(got.size(), 1u);
    const test::ReceivedMail& m = got.front();
    EXPECT_EQ(m.listener, c.listener);
    EXPECT_TRUE(m.encrypted);
    EXPECT_EQ(m.auth, c.auth);
    EXPECT_EQ(m.subject, c.text.subject);
    EXPECT_EQ(m.body, c.text.body);
    EXPECT_EQ(m.mail_from, "noreply@quarn.test");
    EXPECT_EQ(m.to, to);
    EXPECT_EQ(m.content_type, "text/plain");
    EXPECT_EQ(m.charset, "utf-8");
  }
}

TEST_F(SendMail, LongNonAsciiSubjectAndSenderNameArriveIntact) {
  // The one setting holds both name and address, so it has to survive being parsed, encoded for
  // the header and decoded again.
  const std::string from =
      "Jörg Müller-Lüdenscheidt — von und zu Überlingen <a-rather-long-sender@mail.quarn.test>";
  const std::string subject =
      "Passwort für Quarn Trovik zurücksetzen — ein sehr langer Betreff mit Umlauten äöüß und "
      "einem Zeichen außerhalb der Grundebene 🔑, das nicht zerschnitten werden darf";
  // In SMTP a line with a single dot ends the message and a leading dot is stripped on receipt, so
  // these lines would cut or change a body sent raw. The run of 200 letters is longer than one
  // line of the message may be.
  const std::string body = std::string(200, 'x') + "\n\n.\n.leading dot\nÜber 🔑\n";
  const std::string to = test::unique_address("long");
  auto sent = send_mail(receiver_.starttls_settings(from), to, subject, body, receiver_.trusted());
  ASSERT_TRUE(sent.ok()) << sent.error().display();
  std::vector<test::ReceivedMail> got = receiver_.mails_to(to);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from, from);
  EXPECT_EQ(got[0].subject, subject);
  EXPECT_EQ(got[0].body, body);
}

TEST_F(SendMail, AnAddressThatIsNotOneMailboxFailsBeforeAnyConnection) {
  // Stands in the place of the mail server only to count connections.
  test::SilentServer server;
  struct Case {
    std::string from;
    std::string to;
    std::string error;
  };
  // The first two cases fail on the sender, the others on the recipient. The error repeats the
  // text unchanged, line breaks included, so whoever logs it has to mark them.
  const Case cases[] = {
      {"not a mailbox", "ada@example.org", "invalid address: not a mailbox"},
      {"Quarn <noreply@quarn.test>\r\nBcc: x@y.example", "ada@example.org",
       "invalid address: Quarn <noreply@quarn.test>\r\nBcc: x@y.example"},
      {"noreply@quarn.test", "ada@example.org\r\nRCPT TO:<evil@example.org>",
       "invalid address: ada@example.org\r\nRCPT TO:<evil@example.org>"},
      {"noreply@quarn.test", "ada@example.org, eve@example.org",
       "invalid address: ada@example.org, eve@example.org"},
      {"noreply@quarn.test", "ada\t@example.org", "invalid address: ada\t@example.org"},
      // A recipient is an address alone: a name with another address in brackets is refused.
      {"noreply@quarn.test", "victim@example.org<attacker@evil.example>",
       "invalid address: victim@example.org<attacker@evil.example>"},
      {"noreply@quarn.test", "Victim<attacker@evil.example>",
       "invalid address: Victim<attacker@evil.example>"},
      {"noreply@quarn.test", "<attacker@evil.example>", "invalid address: <attacker@evil.example>"},
  };
  for (const Case& c : cases) {
    // The port really listens, so a send that got past the address check would show up in
    // accepted().
    auth::SmtpConfig s{
        .host = "127.0.0.1", .port = server.port(), .from = c.from, .starttls = true};
    auto sent = send_mail(s, c.to, "subject", "body\n");
    ASSERT_FALSE(sent.ok()) << c.to;
    EXPECT_EQ(sent.error().kind, MailError::Kind::InvalidAddress);
    EXPECT_EQ(sent.error().display(), c.error);
  }
  // Checked once after the loop: a connection from any of the cases would raise the count.
  EXPECT_EQ(server.accepted(), 0);
}

TEST_F(SendMail, ServersThatCannotBeReachedOrTrustedGetNothing) {
  struct Case {
    std::string what;
    auth::SmtpConfig settings;
    TransportOptions options;
  };
  // Each variant starts from the receiver's own settings and changes one thing, so the failure can
  // be put down to that change.
  auth::SmtpConfig wrong_password = receiver_.starttls_settings();
  wrong_password.password = "wrong";
  auth::SmtpConfig by_address = receiver_.tls_settings();
  by_address.host = "127.0.0.1";  // the certificate names only localhost
  auth::SmtpConfig plain = receiver_.starttls_settings();
  // The settings still ask for STARTTLS, which this listener does not offer: the client must give
  // up rather than go on unencrypted.
  plain.port = receiver_.plain_port;
  auth::SmtpConfig tls_on_starttls_port = receiver_.tls_settings();
  // The client opens with a TLS handshake where the server first speaks plain text, so the two
  // never agree.
  tls_on_starttls_port.port = receiver_.starttls_port;
  auth::SmtpConfig closed = receiver_.tls_settings();
  closed.port = test::closed_port();
  // A host setting cannot carry a path, credentials or another server.
  auth::SmtpConfig not_a_host = receiver_.tls_settings();
  not_a_host.host = "localhost/x@evil.example";
  // The case with empty options uses unchanged TLS settings; only the missing trust in the
  // receiver's certificate makes it fail.
  const Case cases[] = {
      {"host setting that is no host name", not_a_host, receiver_.trusted()},
      {"closed port", closed, receiver_.trusted()},
      {"host name not in the certificate", by_address, receiver_.trusted()},
      {"certificate from a CA the system does not trust", receiver_.tls_settings(), {}},
      {"server without STARTTLS", plain, receiver_.trusted()},
      {"TLS spoken to a port that expects plain SMTP first", tls_on_starttls_port,
       receiver_.trusted()},
      {"wrong password", wrong_password, receiver_.trusted()},
  };
  for (const Case& c : cases) {
    const std::string to = test::unique_address("refused");
    auto sent = send_mail(c.settings, to, "subject", "body\n", c.options);
    ASSERT_FALSE(sent.ok()) << c.what;
    // This kind shows that the addresses were accepted and the failure came from the transport.
    EXPECT_EQ(sent.error().kind, MailError::Kind::SendFailed) << c.what;
    EXPECT_THAT(sent.error().display(), StartsWith("could not send: ")) << c.what;
    EXPECT_GT(sent.error().text.size(), 0u) << c.what;
    // An error alone is not enough: a mail that was delivered and then reported as failed would be
    // caught here.
    EXPECT_TRUE(receiver_.mails_to(to).empty()) << c.what;
  }
}

TEST_F(SendMail, AServerThatNeverAnswersEndsInAFailureAfterTheTimeOut) {
  test::SilentServer server;
  auth::SmtpConfig s{
      .host = "localhost", .port = server.port(), .from = "noreply@quarn.test", .starttls = true};
  // One second replaces the default time-out to keep the test short.
  auto sent =
      send_mail(s, "ada@example.org", "subject", "body\n", {.timeout = std::chrono::seconds(1)});
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().kind, MailError::Kind::SendFailed);
  // Exactly one connection: the client did reach the server, and did not try again after the
  // time-out.
  EXPECT_EQ(server.accepted(), 1);
  // The client must also close its socket when it gives up, or each failed send would leave a
  // connection open.
  EXPECT_TRUE(server.wait_closed_by_client(1, std::chrono::seconds(10)));
}

TEST_F(SendMail, ClosingTheOutboxEndsASendInProgress) {
  test::SilentServer server;
  auth::SmtpConfig s{
      .host = "localhost", .port = server.port(), .from = "noreply@quarn.test", .starttls = true};
  // The job writes the failure on the outbox's thread. Both variables are declared outside the
  // block, so they outlive the outbox and its job.
  std::mutex m;
  std::optional<MailError> failure;
  {
    SmtpOutbox outbox;  // the full time-out of 15 s
    outbox.post_job([&](std::stop_token stop) {
      // Passing the stop token on is what lets closing the outbox interrupt the transfer.
      auto sent = send_mail(s, "ada@example.org", "subject", "body\n", outbox.options(), stop);
      std::lock_guard lock(m);
      // A send that succeeded would leave this empty and fail the check after the block.
      if (!sent) failure = sent.error();
    });
    // Without this wait the outbox could close while the job is still queued, and it would be
    // dropped instead of interrupted.
    ASSERT_TRUE(server.wait_accepted(1, std::chrono::seconds(10)));
  }
  // The send ended because it was asked to, not by its time-out.
  ASSERT_TRUE(failure.has_value());
  // The wording tells an aborted transfer from one that timed out.
  EXPECT_THAT(failure->text, HasSubstr("abort"));
  EXPECT_TRUE(server.wait_closed_by_client(1, std::chrono::seconds(10)));
}

TEST_F(SendMail, AFailedMailLeavesOneLineOnStandardError) {
  auth::SmtpConfig closed = receiver_.tls_settings();
  closed.port = test::closed_port();
  // Returns the function that composes the mail. The address is captured by value, because the
  // outbox calls that function later, when the argument is gone.
  auto mail_to = [](std::string to) {
    return [to]() -> std::optional<auth::OutgoingMail> {
      return auth::OutgoingMail{to, "s", "b\n"};
    };
  };
  ::testing::internal::CaptureStderr();
  {
    SmtpOutbox outbox(receiver_.trusted(), 1);  // one thread: the lines come in order
    // The recipient is quoted with its line break marked: the line stays one line.
    const LogRequest forgot{"203.0.113.5", "POST", "/forgot"};
    // The settings work, so this mail fails on its recipient alone.
    outbox.post(receiver_.starttls_settings(), mail_to("ada@example.org\r\nforged line\x01"),
                "could not send password reset mail: ", forgot);
    // Here the address is fine and the connection fails, which gives the other kind of error text.
    outbox.post(closed, mail_to("ada@example.org"), "could not send password reset mail: ", forgot);
    // Nothing to send after all: nothing is printed.
    outbox.post(
        closed, [] { return std::optional<auth::OutgoingMail>(); }, "never printed: ", forgot);
    // Closing drops jobs that are still queued, so the outbox has to finish all three before the
    // block ends.
    outbox.wait_idle();
  }
  const std::string printed = test::without_log_times(::testing::internal::GetCapturedStderr());
  const std::string first =
      "203.0.113.5 \"POST /forgot\" could not send password reset mail: invalid address: "
      "ada@example.org⟨U+000D⟩⟨U+000A⟩forged line⟨U+0001⟩\n";
  ASSERT_THAT(printed, StartsWith(first));
  // The reason after "could not send: " comes from the transport, so only the start of this line
  // is compared.
  const std::string second = printed.substr(first.size());
  EXPECT_THAT(second, StartsWith("203.0.113.5 \"POST /forgot\" could not send password reset "
                                 "mail: could not send: "));
  // One line break, at the very end, shows that the reason stayed on one line and that the third
  // post printed nothing.
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1);
  EXPECT_TRUE(second.ends_with("\n"));
}

}  // namespace
}  // namespace quarn::mail
