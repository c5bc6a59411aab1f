#pragma once
// The list of every scan the signed-in user uploaded, newest first, one row per scan leading to
// its scan page; the overview's recent scans panel uses the same row.
#include <span>
#include <string>

#include "auth/db/rows.h"
#include "auth/pages/cookies.h"
#include "auth/records/app_records.h"
#include "common/clock.h"

namespace quarn::pages {

// One clickable row: name, branch, "all files" tag, the four level counts, commits and age.
std::string scan_row(const auth::ScanSummaryRow& scan, Lang lang,
                     const Clock& clock = system_clock());

// The whole page; every scan is listed, in the order given.
std::string scans_list_page(const auth::UserProfile& user,
                            std::span<const auth::ScanSummaryRow> scans, Lang lang,
                            const Clock& clock = system_clock());

}  // namespace quarn::pages
