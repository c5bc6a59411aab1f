#pragma once
// The subject and plain-text body of every mail the service sends, in English or German.
// Links are the public URL followed by the path, exactly as configured (a trailing "/" in the
// URL gives a doubled slash); tokens go in unencoded (they are hex).
#include <string>
#include <string_view>

#include "auth/pages/cookies.h"

namespace quarn::pages {

struct MailText {
  std::string subject;  // one line
  std::string body;     // "\n" line breaks, ending with one
};

// The link "{public_url}/reset?token={token}", valid for 60 minutes.
MailText reset_mail_text(std::string_view public_url, std::string_view token, Lang lang);
// The link "{public_url}/verify?token={token}".
MailText confirmation_mail_text(std::string_view public_url, std::string_view token, Lang lang);
// For a reset asked for an account without a password: "{public_url}/login", and the reset
// mail's subject.
MailText google_account_mail_text(std::string_view public_url, Lang lang);

}  // namespace quarn::pages
