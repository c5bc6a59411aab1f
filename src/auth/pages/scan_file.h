#pragma once
// The page of one file of a stored scan: score and severity, where it lives, activity and
// maintenance pressure, code health, whether it is safe to change, why it stands out, the six
// risk factors, the files that change with it, its main authors and the recommendations.
#include <string>
#include <string_view>

#include "auth/db/rows.h"
#include "auth/pages/cookies.h"
#include "auth/records/app_records.h"
#include "auth/records/detail_report.h"
#include "common/clock.h"

namespace quarn::pages {

// `scan_key` is the key as it stood in the path (for the back link); only `repo_name` of the
// row is shown. Cannot fail: each absent part has its fallback or is left out.
std::string scan_file_html(const records::UserProfile& user, const db::ScanRow& scan,
                           std::string_view scan_key, const records::DetailFile& file, Lang lang,
                           const Clock& clock = system_clock());

}  // namespace quarn::pages
