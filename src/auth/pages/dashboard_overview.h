#pragma once
// The overview a signed-in user lands on: the confirmation banner, four tiles, the risk mix
// donut, the risk of each repository with its history, and the most recent scans. A repository
// is its repo_name; every figure but the scan count and the histories comes from the newest
// scan of each repository.
#include <cstdint>
#include <span>
#include <string>

#include "auth/db/rows.h"
#include "auth/pages/cookies.h"
#include "auth/records/app_records.h"
#include "common/clock.h"

namespace quarn::pages {

// `scans` newest first, as the scan list query gives them. `unconfirmed` shows the banner that
// offers a new confirmation link.
std::string dashboard_overview(const auth::UserProfile& user,
                               std::span<const auth::ScanSummaryRow> scans, Lang lang,
                               bool unconfirmed, const Clock& clock = system_clock());

// The small bar chart of one repository's critical + high counts, oldest first; empty for
// fewer than two counts.
std::string activity_sparkline(std::span<const uint32_t> counts);

}  // namespace quarn::pages
