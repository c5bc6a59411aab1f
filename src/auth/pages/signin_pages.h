#pragma once
// The pages of the website's sign-in road: the combined sign-in and registration page, the
// password-reset pages, the desktop hand-off page and the two "Signed in" pages. English only but
// for the hand-off page; every value from outside is escaped (and URL-encoded where it enters a
// link).
#include <optional>
#include <string>
#include <string_view>

#include "auth/core/auth_error.h"
#include "auth/core/service_config.h"
#include "auth/pages/cookies.h"

namespace quarn::pages {

// Which of the two forms of the sign-in page is shown first.
enum class SignInTab { sign_in, create };

// A refused form's sentence, shown above the form and announced as it loads; the fields of the
// form are described by it, and the focus is on the first of them. `fields`: it refuses what was
// typed (a wrong password, an address that is taken), and the fields say they are invalid; not
// so when it refuses the attempt as a whole (too many attempts, a failure of the service).
struct FormError {
  std::string_view text;
  bool fields = true;
};

// Whether an account operation's error refuses what was typed, or the attempt as a whole.
inline bool refuses_fields(const auth::AuthError& error) {
  return error.kind != auth::AuthError::Kind::Internal;
}

// The Google button appears only with a Google client configured, the "Forgot your password?"
// link only with a mail server. Both forms carry `app_state` in a hidden field.
std::string login_form_page(const auth::ServiceConfig& config, std::string_view app_state,
                            SignInTab tab, std::string_view email, std::optional<FormError> error);

std::string reset_form_page(std::string_view token, std::optional<FormError> error);
std::string forgot_form_page(std::optional<FormError> error, std::string_view email);
std::string check_inbox_page();
std::string link_expired_page();

// A signed-in visitor confirms that the desktop program waiting on `app_state` may have a session
// of the account: the page says plainly that a program asks for access, to be given only when
// the visitor started the sign-in on their own computer (whoever began the state may have sent
// its link to someone else). In the visitor's language.
std::string approve_app_login_page(Lang lang, std::string_view display_name,
                                   std::string_view app_state);
// After a sign-in that completed a desktop hand-off; closes its tab after 1200 ms.
std::string signed_in_page(std::string_view display_name);
// A signed-in visitor who opened the sign-in page without a hand-off.
std::string site_signed_in_page(std::string_view display_name);

}  // namespace quarn::pages
