#pragma once
// The scans table: the upload's insert-or-update and the reads behind the app API and the
// website's scan pages. Each runs its statements on pooled connections of their own; those that
// move a whole report (the upload, the read of one scan) take the pool's heavy lane, or its
// small-reports lane for a report of at most kSmallReport bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/db/error.h"
#include "auth/db/pool.h"
#include "auth/db/rows.h"
#include "auth/db/scan_lists.h"
#include "auth/records/scan_upload.h"
#include "common/result.h"

namespace quarn::db {

// A report this size or smaller (laid out, where that is known) is moved in a few milliseconds.
inline constexpr uint64_t kSmallReport = 512 * 1024;

// Inserts the scan under (user, scan id), or replaces every column of that row but its keys and
// created_at. The report is stored as compact JSON with the keys of every object in byte order.
Result<void, db::Error> store_scan(db::Pool& pool, uint64_t user_id,
                                   const records::UploadScan& scan, int64_t now);

// The reads below never report a failure: a failed statement or an undecodable row gives the
// empty list or none, exactly as "nothing stored" does.

// Every scan key of the user, in the database's order.
std::vector<std::string> list_scan_keys(db::Pool& pool, uint64_t user_id);
// The summary columns of every scan of the user, in the order the pages list them (newest
// scanned_at first, ScanListMark).
std::vector<ScanSummaryRow> list_user_scans(db::Pool& pool, uint64_t user_id);
// One scan of the user with its report text; another user's key gives none. The report's stored
// size is looked up first (its text is not read for it), to choose the lane of the read.
std::optional<ScanRow> find_user_scan(db::Pool& pool, uint64_t user_id, std::string_view scan_key);

}  // namespace quarn::db
