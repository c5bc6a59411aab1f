#pragma once
// POST /register: a new local account from the "Create account" form, signed in at once and
// sent its confirmation mail in the background.
#include <optional>
#include <string_view>

#include "auth/core/auth_state.h"
#include "auth/records/form_records.h"
#include "auth/server/http/request.h"
#include "auth/server/http/response.h"

namespace quarn::server {

// Counts against the client's attempt allowance before the form is checked. Refusals show the
// create tab with the address as typed; the mail follows the language cookie, the pages do not.
http::Response register_submit(auth::AuthState& state, const http::Request& request,
                               const records::RegisterForm& form);

}  // namespace quarn::server
