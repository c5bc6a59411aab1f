#pragma once
// The service's two background mails. The handlers start them and answer at once; a task's
// failure is one line on standard error and nothing else (no retry, no record).
#include <cstdint>
#include <stop_token>
#include <string>

#include "auth/core/auth_state.h"
#include "auth/core/service_config.h"
#include "auth/mail/transport.h"
#include "auth/pages/cookies.h"
#include "auth/pages/mail_texts.h"

namespace quarn::mail {

// Sends the reset (or Google-account) mail; prints "could not send password reset mail: {}".
void reset_mail_task(const auth::SmtpConfig& settings, const std::string& to,
                     const pages::MailText& text, const TransportOptions& options,
                     std::stop_token stop = {});

// Issues a confirmation link and mails it; an address already confirmed gets nothing and
// nothing is printed. A failed send prints "could not send confirmation mail: {}"; the link
// stays live either way.
void confirmation_mail_task(auth::AuthState& state, const auth::SmtpConfig& settings,
                            uint64_t user_id, const std::string& to, pages::Lang lang,
                            const TransportOptions& options, std::stop_token stop = {});

// Queue the tasks on the state's outbox with their own copies of the mail-server settings and
// texts. Without mail-server settings they do nothing.
void spawn_reset_mail(auth::AuthState& state, std::string to, pages::MailText text);
void spawn_confirmation_mail(auth::AuthState& state, uint64_t user_id, std::string to,
                             pages::Lang lang);

}  // namespace quarn::mail
