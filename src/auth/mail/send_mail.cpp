/*
 * Checks both addresses, builds the whole message in memory and hands it to a transport made for
 * this one mail. Each step returns its failure at once, so a bad address costs no connection and a
 * transport that cannot be set up sends nothing.
 */
#include "auth/mail/send_mail.h"

#include <ctime>

#include "auth/mail/message.h"
#include "common/random.h"

namespace quarn::mail {

Result<void, MailError> send_mail(const auth::SmtpConfig& settings, std::string_view to,
                                  std::string_view subject, std::string_view body,
                                  const TransportOptions& options, std::stop_token stop) {
  std::optional<Mailbox> sender = parse_mailbox(settings.from);
  if (!sender) return err(MailError::invalid_address(settings.from));
  // The recipient is an account's stored address and nothing else: never a name with another
  // address in brackets.
  std::optional<Mailbox> recipient = parse_address(to);
  if (!recipient) return err(MailError::invalid_address(std::string(to)));
  const std::string id = random_hex(16);
  // The parts hold views of subject, body and id, which must stay alive until the text is
  // assembled; the mailboxes are copied, because the envelope needs them again below.
  const std::string message = assemble_message({.from = *sender,
                                                .to = *recipient,
                                                .subject = subject,
                                                .body = body,
                                                .date = static_cast<int64_t>(std::time(nullptr)),
                                                .message_id = id});
  auto transport = mail_transport(settings, options);
  if (!transport) return err(std::move(transport).error());
  return transport->send(*sender, *recipient, message, std::move(stop));
}

}  // namespace quarn::mail
