#include "auth/mail_tasks/mail_tasks.h"

#include "auth/core/email_confirmation.h"

namespace quarn::mail_tasks {

void spawn_reset_mail(auth::AuthState& state, std::string to, pages::MailText text,
                      LogRequest asked_by) {
  if (!state.config.smtp || !state.mail_outbox) return;
  state.mail_outbox->post(
      *state.config.smtp,
      [to = std::move(to), text = std::move(text)]() -> std::optional<auth::OutgoingMail> {
        return auth::OutgoingMail{to, text.subject, text.body};
      },
      "could not send password reset mail: ", std::move(asked_by));
}

void spawn_confirmation_mail(auth::AuthState& state, uint64_t user_id, std::string to,
                             pages::Lang lang, LogRequest asked_by) {
  if (!state.config.smtp || !state.mail_outbox) return;
  // A plain reference to the state is safe here: the outbox is part of the state and finishes
  // its jobs before the rest of the state goes.
  state.mail_outbox->post(
      *state.config.smtp,
      [&state, user_id, to = std::move(to), lang]() -> std::optional<auth::OutgoingMail> {
        std::optional<std::string> token = auth::issue_verification(state, user_id);
        if (!token) return std::nullopt;
        pages::MailText text = pages::confirmation_mail_text(state.config.public_url, *token, lang);
        return auth::OutgoingMail{to, std::move(text.subject), std::move(text.body)};
      },
      "could not send confirmation mail: ", std::move(asked_by));
}

}  // namespace quarn::mail_tasks
