#pragma once
// The service's two background mails. The handlers start them and answer at once; a mail's
// failure is one line on standard error and nothing else (no retry, no record).
#include <cstdint>
#include <string>

#include "auth/core/auth_state.h"
#include "auth/pages/cookies.h"
#include "auth/pages/mail_texts.h"

namespace quarn::mail_tasks {

// Queue the mails on the state's outbox with their own copies of the mail-server settings and
// texts. Without mail-server settings or an outbox they do nothing. A failure's log line is about
// the request that asked for the mail (`asked_by`).
// The reset (or Google-account) mail; a failure prints "could not send password reset mail: {}".
void spawn_reset_mail(auth::AuthState& state, std::string to, pages::MailText text,
                      LogRequest asked_by);
// Issues a confirmation link and mails it; an address already confirmed gets nothing and nothing
// is printed. A failed send prints "could not send confirmation mail: {}"; the link stays live
// either way.
void spawn_confirmation_mail(auth::AuthState& state, uint64_t user_id, std::string to,
                             pages::Lang lang, LogRequest asked_by);

}  // namespace quarn::mail_tasks
