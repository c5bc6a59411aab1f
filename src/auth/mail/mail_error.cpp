/*
 * Puts the kind of failure in words ahead of the stored text.
 */
#include "auth/mail/mail_error.h"

namespace quarn::mail {

std::string MailError::display() const {
  return (kind == Kind::InvalidAddress ? "invalid address: " : "could not send: ") + text;
}

}  // namespace quarn::mail
