#pragma once
// The signed-in website: the overview, the scan list, one scan and one file of a scan. Each
// answers 303 to /login without a live session (the busy page when the lookup fails); a scan or
// file that is not there is told on a 200 message page. The lookups always carry the signed-in
// user's id, so another user's scan is indistinguishable from one that does not exist.
#include <cstdint>
#include <memory>
#include <string_view>

#include "auth/core/auth_state.h"
#include "auth/pages/cookies.h"
#include "auth/server/http/response.h"

namespace quarn::server {

// The pages for the signed-in `user` (render_for_user looks the user up and runs them on the pool
// of heavy work, charged to the account).
// GET /dashboard: the overview, with the confirmation banner while the address is unconfirmed;
// its figures are summed by the database.
http::Response dashboard_page(auth::AuthState& state, const records::UserProfile& user,
                              pages::Lang lang);
// GET /dashboard/scans: every scan, the rows read as the page is sent (scan_list_body).
http::Response dashboard_scans_page(std::shared_ptr<auth::AuthState> state,
                                    const records::UserProfile& user, pages::Lang lang);
// The pages read from a stored report. Each holds one report's text at a time.
// GET /scan/:key: the scan with its comparison to the previous scan of the same repository.
http::Response scan_page(auth::AuthState& state, const records::UserProfile& user, pages::Lang lang,
                         std::string_view key);
// GET /scan/:key/f/:idx (idx was read before the session is looked at).
http::Response scan_file_page(auth::AuthState& state, const records::UserProfile& user,
                              pages::Lang lang, std::string_view key, uint64_t idx);

}  // namespace quarn::server
