#pragma once
// The reads behind the pages that list a user's scans: each costs what its page shows, however
// many scans the user has. The list is read a part at a time, the overview's figures are summed
// by the database, and a scan page finds the scan it compares with by itself. They run on the
// pool's rows lane.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/db/error.h"
#include "auth/db/pool.h"
#include "auth/db/rows.h"
#include "common/result.h"

namespace quarn::db {

// Where a scan stands in the order the pages list a user's scans: newest scanned_at first, and
// of scans of one time the later stored (the larger row id) first.
struct ScanListMark {
  int64_t scanned_at = 0;
  uint64_t id = 0;
};

// Up to `limit` of the user's scans after `after` in that order (from the first without it);
// `last` is set to where the last of them stands.
Result<std::vector<ScanSummaryRow>, db::Error> list_user_scans_after(
    db::Pool& pool, uint64_t user_id, std::optional<ScanListMark> after, std::size_t limit,
    ScanListMark& last);

Result<uint64_t, db::Error> count_user_scans(db::Pool& pool, uint64_t user_id);

// What the dashboard's overview shows of all of a user's scans. A repository is a repo_name,
// compared byte for byte.
struct ScanOverview {
  uint64_t scans = 0;
  uint64_t repositories = 0;
  // Summed over the newest scan of each repository.
  uint64_t critical = 0, high = 0, medium = 0, low = 0, files = 0;
  struct Repository {
    std::string name;
    // Of its newest scan.
    uint32_t critical = 0;
    uint32_t high = 0;
    // critical + high (at most the largest uint32) of each of its scans, newest first.
    std::vector<uint32_t> history;

    bool operator==(const Repository&) const = default;
  };
  // The `top` repositories with the most critical and high files in their newest scan; of
  // those with as many, the one whose newest scan is newer first.
  std::vector<Repository> top;
  // The newest `recent` scans.
  std::vector<ScanSummaryRow> recent;
};

Result<ScanOverview, db::Error> read_scan_overview(db::Pool& pool, uint64_t user_id,
                                                   std::size_t top, std::size_t recent);

// The latest of the user's scans of `repo_name` (byte for byte) taken strictly before `before`
// (of several of one time, the first in list order); none when there is none or the database
// did not answer.
std::optional<ScanSummaryRow> find_scan_before(db::Pool& pool, uint64_t user_id,
                                               std::string_view repo_name, int64_t before);

}  // namespace quarn::db
