#pragma once
// GET /dashboard/scans as it is sent: every scan of the user, newest first, its rows read from
// the database a part at a time as the client takes the page, so that what the page holds and
// what each of its turns costs stays the same however many scans the account has.
#include <memory>

#include "auth/core/auth_state.h"
#include "auth/pages/cookies.h"
#include "auth/records/app_records.h"
#include "auth/server/spooled_body.h"

namespace quarn::server {

// Rows read at a time: a part of about a hundred kilobytes.
inline constexpr std::size_t kScanListPart = 200;

std::shared_ptr<http::BodyStream> scan_list_body(std::shared_ptr<auth::AuthState> state,
                                                 records::UserProfile user, pages::Lang lang);

}  // namespace quarn::server
