#pragma once
// The overview a signed-in user lands on: the confirmation banner, four tiles, the risk mix
// donut, the risk of each repository with its history, and the most recent scans. A repository
// is its repo_name; every figure but the scan count and the histories comes from the newest
// scan of each repository.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "auth/db/rows.h"
#include "auth/db/scan_lists.h"
#include "auth/pages/cookies.h"
#include "auth/records/app_records.h"
#include "common/clock.h"

namespace quarn::pages {

// How many repositories the overview shows bars for, and how many recent scans it lists.
inline constexpr std::size_t kRepositoryBars = 8;
inline constexpr std::size_t kRecentScans = 6;

// `overview`: the figures of the user's scans (read_scan_overview with the two counts above).
// `unconfirmed` shows the banner that offers a new confirmation link.
std::string dashboard_overview_of(const records::UserProfile& user,
                                  const db::ScanOverview& overview, Lang lang, bool unconfirmed,
                                  const Clock& clock = system_clock());

// The same figures worked out from every scan of the user, newest first as the scan list gives
// them: what the database sums for the page.
db::ScanOverview overview_of(std::span<const db::ScanSummaryRow> scans);

inline std::string dashboard_overview(const records::UserProfile& user,
                                      std::span<const db::ScanSummaryRow> scans, Lang lang,
                                      bool unconfirmed, const Clock& clock = system_clock()) {
  return dashboard_overview_of(user, overview_of(scans), lang, unconfirmed, clock);
}

// The small bar chart of one repository's critical + high counts, oldest first; empty for
// fewer than two counts.
std::string activity_sparkline(std::span<const uint32_t> counts);

}  // namespace quarn::pages
