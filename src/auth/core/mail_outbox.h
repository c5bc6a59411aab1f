#pragma once
// How the account service's mails leave. The service says what to send; the mail library
// (mail::SmtpOutbox) does the sending on threads of its own. Nobody waits for a mail, and a mail
// that cannot be sent is one line on standard error.
#include <functional>
#include <optional>
#include <string>

#include "auth/core/service_config.h"
#include "common/log_line.h"

namespace quarn::auth {

struct OutgoingMail {
  std::string to;
  std::string subject;
  std::string body;
};

class MailOutbox {
 public:
  // Worked out in the background, so it may use the database; none when there turns out to be
  // nothing to send.
  using Compose = std::function<std::optional<OutgoingMail>()>;

  virtual ~MailOutbox() = default;
  // Queues one mail for `server`. When it cannot be sent, a log line about the request that asked
  // for it (`asked_by`) says `failure` followed by the reason ("could not send confirmation
  // mail: ").
  virtual void post(SmtpConfig server, Compose compose, std::string failure,
                    LogRequest asked_by) = 0;
  // Until no mail is queued or being sent.
  virtual void wait_idle() = 0;
};

}  // namespace quarn::auth
