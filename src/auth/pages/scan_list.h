#pragma once
// The list of every scan the signed-in user uploaded, newest first, one row per scan leading to
// its scan page; the overview's recent scans panel uses the same row.
#include <cstdint>
#include <span>
#include <string>

#include "auth/db/rows.h"
#include "auth/pages/cookies.h"
#include "auth/pages/dashboard_shell.h"
#include "auth/records/app_records.h"
#include "common/clock.h"

namespace quarn::pages {

// One clickable row: name, branch, "all files" tag, the four level counts, commits and age.
std::string scan_row(const db::ScanSummaryRow& scan, Lang lang,
                     const Clock& clock = system_clock());

// The whole page; every scan is listed, in the order given.
std::string scans_list_page(const records::UserProfile& user,
                            std::span<const db::ScanSummaryRow> scans, Lang lang,
                            const Clock& clock = system_clock());

// The same page in the parts it is sent in while the rows are read: the frame and the panel's
// head for `count` scans (the whole page's text before its rows; with none, up to the frame's
// rest), then the rows (scan_row), then the rest (scans_list_tail).
std::string scans_list_head(const ShellParts& frame, uint64_t count, Lang lang);
std::string scans_list_tail(const ShellParts& frame, uint64_t count);

}  // namespace quarn::pages
