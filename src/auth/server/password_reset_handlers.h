#pragma once
// The forgotten-password road: GET and POST /forgot ask for a link by mail, GET and POST
// /reset spend it. Every page is English; only the mail follows the language cookie. The
// answer to POST /forgot is the same page whether or not the address has an account.
#include <optional>
#include <string_view>

#include "auth/core/auth_state.h"
#include "auth/records/form_records.h"
#include "auth/server/http/headers.h"
#include "auth/server/http/request.h"
#include "auth/server/http/response.h"

namespace quarn::server {

// Shown by the mail routes of a service without mail-server settings.
inline constexpr std::string_view kMailNotSetUp =
    "Email is not set up on this server yet, so password reset is unavailable. Please get in "
    "touch instead.";

// GET /forgot
http::Response forgot_page(const auth::AuthState& state);
// POST /forgot: counts an attempt (only when mail is set up), mails in the background.
http::Response forgot_submit(auth::AuthState& state, const http::Request& request,
                             const records::ForgotForm& form);
// GET /reset: the new-password form for a live link, else the link-expired page.
http::Response reset_page(auth::AuthState& state, const records::TokenQuery& query);
// POST /reset: on success every earlier session is gone and this browser gets a new one.
http::Response reset_submit(auth::AuthState& state, const records::ResetForm& form);

}  // namespace quarn::server
