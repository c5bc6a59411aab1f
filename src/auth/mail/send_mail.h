#pragma once
// Sends one plain-text mail from the configured sender. Both addresses are checked before any
// connection is made.
#include <stop_token>
#include <string_view>

#include "auth/core/service_config.h"
#include "auth/mail/mail_error.h"
#include "auth/mail/transport.h"
#include "common/result.h"

namespace quarn::mail {

// `to` must be a bare address (parse_address), `from` may carry a display name (parse_mailbox).
// InvalidAddress carries the `from` setting or the recipient exactly as given; SendFailed the
// client's text (connection, TLS, authentication, refusal, time-out).
Result<void, MailError> send_mail(const auth::SmtpConfig& settings, std::string_view to,
                                  std::string_view subject, std::string_view body,
                                  const TransportOptions& options = {}, std::stop_token stop = {});

}  // namespace quarn::mail
