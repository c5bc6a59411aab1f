#pragma once
// The page of one uploaded scan: head line, repository path, tiles with the report's totals,
// the comparison with the previous scan of the same repository, and the 50 highest-ranked files,
// each leading to its file page.
#include <optional>
#include <string>

#include "auth/db/rows.h"
#include "auth/pages/cookies.h"
#include "auth/pages/scan_comparison.h"
#include "auth/records/app_records.h"
#include "auth/records/detail_report.h"
#include "common/clock.h"

namespace quarn::pages {

// Reads the scan's stored report itself; a report that cannot be read gives the page titled
// "Scan" with only the notice "This scan's data could not be read.".
std::string scan_detail_html(const records::UserProfile& user, const db::ScanRow& scan,
                             const std::optional<ScanComparison>& comparison, Lang lang,
                             const Clock& clock = system_clock());

// The same with the report already read from `scan.report_json` (none: it could not be read).
std::string scan_detail_html(const records::UserProfile& user, const db::ScanRow& scan,
                             const records::DetailReport* report,
                             const std::optional<ScanComparison>& comparison, Lang lang,
                             const Clock& clock = system_clock());

}  // namespace quarn::pages
