#pragma once
// The pages of the website's sign-in road: the combined sign-in and registration page, the
// password-reset pages, the desktop hand-off page and the two "Signed in" pages. English only;
// every value from outside is escaped (and URL-encoded where it enters a link).
#include <optional>
#include <string>
#include <string_view>

#include "auth/core/service_config.h"

namespace quarn::pages {

// Which of the two forms of the sign-in page is shown first.
enum class SignInTab { sign_in, create };

// The Google button appears only with a Google client configured, the "Forgot your password?"
// link only with a mail server. Both forms carry `app_state` in a hidden field.
std::string login_form_page(const auth::ServiceConfig& config, std::string_view app_state,
                            SignInTab tab, std::string_view email,
                            std::optional<std::string_view> error);

std::string reset_form_page(std::string_view token, std::optional<std::string_view> error);
std::string forgot_form_page(std::optional<std::string_view> error, std::string_view email);
std::string check_inbox_page();
std::string link_expired_page();

// A visitor already signed in here hands a session to the waiting desktop program.
std::string approve_app_login_page(std::string_view display_name, std::string_view app_state);
// After a sign-in that completed a desktop hand-off; closes its tab after 1200 ms.
std::string signed_in_page(std::string_view display_name);
// A signed-in visitor who opened the sign-in page without a hand-off.
std::string site_signed_in_page(std::string_view display_name);

}  // namespace quarn::pages
