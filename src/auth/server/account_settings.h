#pragma once
// The signed-in user's settings: the data export, account deletion and the display name; and
// the language switch, which any visitor may use. Pages are English; answers are redirects
// except the export's attachment and the deletion's pages.
#include <memory>
#include <optional>
#include <string_view>

#include "auth/core/auth_state.h"
#include "auth/records/form_records.h"
#include "auth/server/http/headers.h"
#include "auth/server/http/request.h"
#include "auth/server/http/response.h"

namespace quarn::server {

// GET /account/export: the pretty-printed export document as quarn-trovik-export.json, sent
// while a place among the exports is held (else the busy page at once, with Retry-After), made on
// the pool of heavy work, charged to the account.
http::Response account_export(std::shared_ptr<auth::AuthState> state, const http::Request& request);

// POST /account/delete: the typed confirmation, trimmed, must be the password (or, without one,
// the address). Each try of a signed-in user counts against the client's attempt allowance, the
// one the sign-in uses. Success clears the session cookie.
http::Response account_delete(auth::AuthState& state, const http::Headers& headers,
                              std::string_view client, const records::DeleteForm& form);

// POST /account/name: always back to the dashboard; a refused name is dropped silently.
http::Response account_name(auth::AuthState& state, const http::Headers& headers,
                            const records::NameForm& form);

// POST /prefs/language: sets quarn_lang for a year and goes back to `to` when it is a path of
// this site, else to the dashboard.
http::Response set_language(const records::LanguageForm& form);

}  // namespace quarn::server
