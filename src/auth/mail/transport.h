#pragma once
// The connection settings of one send over SMTP (libcurl): STARTTLS required or TLS from the
// first byte, the certificate verified against the host name, AUTH only with a user name, and
// every network step bounded by the time-out.
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/core/service_config.h"
#include "auth/mail/mail_error.h"
#include "auth/mail/mailbox.h"
#include "common/result.h"

namespace quarn::mail {

struct TransportOptions {
  // Trust this CA file instead of the system's store. Only tests set it; the service's
  // configuration has no such setting. Verification itself is never switched off.
  std::optional<std::string> ca_file;
  // Bounds connecting (TLS handshake included), every wait for a reply and any stall.
  std::chrono::milliseconds timeout{15'000};
};

class Transport {
 public:
  Transport(Transport&&) noexcept;
  Transport& operator=(Transport&&) noexcept;
  ~Transport();

  // Sends one assembled message; the server's reply on success is not kept. A stop request
  // ends a send in progress within about a second.
  Result<void, MailError> send(const Mailbox& from, const Mailbox& to, std::string_view message,
                               std::stop_token stop = {});

  struct Handle;

 private:
  friend Result<Transport, MailError> mail_transport(const auth::SmtpConfig&,
                                                     const TransportOptions&);
  explicit Transport(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// The port is always the configured one (587 and 465 are no defaults here), whichever way TLS
// starts. A host the client cannot use gives SendFailed with the client's text.
Result<Transport, MailError> mail_transport(const auth::SmtpConfig& settings,
                                            const TransportOptions& options = {});

}  // namespace quarn::mail
