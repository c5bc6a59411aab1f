#pragma once
// The mail receiver of the `smtp` fixture (scripts/test-servers/smtp) as the tests see it: its
// listeners, credentials and CA, and the mails it has received, decoded by its own MIME parser.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/core/service_config.h"
#include "auth/mail/transport.h"

namespace quarn::test {

struct ReceivedMail {
  std::string listener;  // "starttls", "tls" or "plain"
  bool encrypted = false;
  std::optional<std::string> auth;  // the user name that authenticated, if any
  std::string mail_from;
  std::vector<std::string> rcpt_tos;
  std::string from;  // the From header, decoded
  std::string to;    // the To header, decoded
  std::string subject;
  std::string content_type;
  std::string charset;
  std::string transfer_encoding;
  std::string body;  // decoded, line breaks as "\n"
  std::string raw;   // the message as it arrived
};

class SmtpReceiver {
 public:
  // Reads the fixture's info.json; throws when the fixture is not running.
  SmtpReceiver();

  uint16_t starttls_port = 0;
  uint16_t tls_port = 0;
  uint16_t plain_port = 0;
  std::string username;
  std::string password;
  std::string ca_file;

  // Settings for a listener: host "localhost" (the name in the receiver's certificate), the
  // given sender; credentials only for the STARTTLS listener, which requires them.
  auth::SmtpConfig starttls_settings(std::string from = "Quarn Trovik <noreply@quarn.test>") const;
  auth::SmtpConfig tls_settings(std::string from = "noreply@quarn.test") const;
  // The receiver's CA, trusted in place of the system store.
  mail::TransportOptions trusted() const;

  // Every mail received so far for that envelope recipient, oldest first.
  std::vector<ReceivedMail> mails_to(std::string_view recipient) const;
  // Waits (up to `limit`) until `count` mails for the recipient have arrived; gives all of them.
  std::vector<ReceivedMail> wait_for(std::string_view recipient, std::size_t count = 1,
                                     std::chrono::seconds limit = std::chrono::seconds(30)) const;

 private:
  std::string mailbox_;
};

// A recipient no other test uses: "{tag}-{random}@example.test".
std::string unique_address(std::string_view tag);

}  // namespace quarn::test
