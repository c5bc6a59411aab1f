#include "auth/mail/mail_tasks.h"

#include <cstdio>

#include "auth/core/email_confirmation.h"
#include "auth/mail/send_mail.h"

namespace quarn::mail {
namespace {

// One line, written at once so that lines of concurrent tasks do not interleave. The error may
// quote an address as a visitor typed it (registration lets line breaks through), so control
// characters are written as escapes: nobody can add lines of their own.
void print_failure(std::string_view prefix, const MailError& e) {
  std::string line(prefix);
  for (unsigned char c : e.display()) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      line += hex;
    } else {
      line += static_cast<char>(c);
    }
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void reset_mail_task(const auth::SmtpConfig& settings, const std::string& to,
                     const pages::MailText& text, const TransportOptions& options,
                     std::stop_token stop) {
  auto sent = send_mail(settings, to, text.subject, text.body, options, std::move(stop));
  if (!sent) print_failure("could not send password reset mail: ", sent.error());
}

void confirmation_mail_task(auth::AuthState& state, const auth::SmtpConfig& settings,
                            uint64_t user_id, const std::string& to, pages::Lang lang,
                            const TransportOptions& options, std::stop_token stop) {
  std::optional<std::string> token = auth::issue_verification(state, user_id);
  if (!token) return;
  pages::MailText text = pages::confirmation_mail_text(state.config.public_url, *token, lang);
  auto sent = send_mail(settings, to, text.subject, text.body, options, std::move(stop));
  if (!sent) print_failure("could not send confirmation mail: ", sent.error());
}

void spawn_reset_mail(auth::AuthState& state, std::string to, pages::MailText text) {
  if (!state.config.smtp) return;
  state.mail_outbox.post([settings = *state.config.smtp, to = std::move(to), text = std::move(text),
                          &options = state.mail_outbox.options()](std::stop_token stop) {
    reset_mail_task(settings, to, text, options, std::move(stop));
  });
}

void spawn_confirmation_mail(auth::AuthState& state, uint64_t user_id, std::string to,
                             pages::Lang lang) {
  if (!state.config.smtp) return;
  // A plain reference to the state is safe here: the outbox is part of the state and finishes
  // its jobs before the rest of the state goes.
  state.mail_outbox.post([&state, settings = *state.config.smtp, user_id, to = std::move(to),
                          lang](std::stop_token stop) {
    confirmation_mail_task(state, settings, user_id, to, lang, state.mail_outbox.options(),
                           std::move(stop));
  });
}

}  // namespace quarn::mail
