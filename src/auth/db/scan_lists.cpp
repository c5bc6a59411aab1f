/*
 * Reads an account's scans for its list pages and overview: newest-first pages, a count, totals
 * over each repository's newest scan, and the scan before a given time. Each statement runs on the
 * rows lane under the account's party and borrows a connection for itself alone. Scans are ordered
 * by time and then id, so that those of the same time keep a fixed order. read_scan_overview()
 * reuses the count and the list, and the first failure ends it.
 */
#include "auth/db/scan_lists.h"

#include <algorithm>
#include <limits>
#include <map>

namespace quarn::db {

namespace {

constexpr std::string_view kSummaryColumns =
    "scan_key, repo_name, head_branch, scanned_at, analyzed_commits, code_only, critical, high, "
    "medium, low, tracked_files";

// Each repository's newest scan, numbered 1 within its repository (n).
constexpr std::string_view kNewestOfEach =
    "FROM (SELECT repo_name, critical, high, medium, low, tracked_files, scanned_at, id, "
    "ROW_NUMBER() OVER (PARTITION BY CAST(repo_name AS BINARY) ORDER BY scanned_at DESC, id DESC) "
    "AS n FROM scans WHERE user_id = ?) AS newest WHERE n = 1";

// The mark follows each decoded row and so ends at the last one; with no rows it keeps its old
// value. The id is read only when a mark is wanted, and the query must select it then.
Result<std::vector<ScanSummaryRow>, db::Error> summaries(const db::QueryResult& found,
                                                         ScanListMark* last) {
  std::vector<ScanSummaryRow> rows;
  rows.reserve(found.rows.size());
  for (const db::Row& row : found.rows) {
    auto scan = decode_scan_summary_row(row);
    if (!scan) return err(std::move(scan).error());
    if (last) {
      auto id = row.u64("id");
      if (!id) return err(std::move(id).error());
      *last = ScanListMark{scan->scanned_at, *id};
    }
    rows.push_back(std::move(*scan));
  }
  return rows;
}

// Compares b with the room left above a, as the sum itself could wrap: for 4294967290 and 10 the
// room is 5, so the result is 4294967295; 3 and 4 give 7.
uint32_t saturating_sum(uint32_t a, uint32_t b) {
  return b > std::numeric_limits<uint32_t>::max() - a ? std::numeric_limits<uint32_t>::max()
                                                      : a + b;
}

}  // namespace

Result<std::vector<ScanSummaryRow>, db::Error> list_user_scans_after(
    db::Pool& pool, uint64_t user_id, std::optional<ScanListMark> after, std::size_t limit,
    ScanListMark& last) {
  const std::string head = "SELECT " + std::string(kSummaryColumns) + ", id FROM scans ";
  const std::string order = " ORDER BY scanned_at DESC, id DESC LIMIT ?";
  // After a mark of time 100 and id 7 come the scans of time 100 with id 6 or less, then the
  // earlier ones, so scans sharing a time are neither repeated nor skipped between pages. The time
  // is bound twice, once for each placeholder.
  auto found = after ? pool.execute(head +
                                        "WHERE user_id = ? AND (scanned_at < ? OR (scanned_at = ? "
                                        "AND id < ?))" +
                                        order,
                                    {user_id, after->scanned_at, after->scanned_at, after->id,
                                     uint64_t{limit}},
                                    db::Lane::rows, db::account_party(user_id))
                     : pool.execute(head + "WHERE user_id = ?" + order, {user_id, uint64_t{limit}},
                                    db::Lane::rows, db::account_party(user_id));
  if (!found) return err(std::move(found).error());
  return summaries(*found, &last);
}

Result<uint64_t, db::Error> count_user_scans(db::Pool& pool, uint64_t user_id) {
  // The cast makes the count unsigned, as u64() refuses a signed column.
  auto found =
      pool.execute("SELECT CAST(COUNT(*) AS UNSIGNED) AS scans FROM scans WHERE user_id = ?",
                   {user_id}, db::Lane::rows, db::account_party(user_id));
  if (!found) return err(std::move(found).error());
  if (found->rows.empty()) return uint64_t{0};
  return found->rows.front().u64("scans");
}

Result<ScanOverview, db::Error> read_scan_overview(db::Pool& pool, uint64_t user_id,
                                                   std::size_t top, std::size_t recent) {
  ScanOverview o;
  // A sum over no rows is NULL, which COALESCE turns into 0, and the cast gives the unsigned
  // integer that u64() demands; an account without scans reads as zeros.
  auto figures = pool.execute(
      "SELECT CAST(COUNT(*) AS UNSIGNED) AS repositories, "
      "CAST(COALESCE(SUM(critical), 0) AS UNSIGNED) AS critical, "
      "CAST(COALESCE(SUM(high), 0) AS UNSIGNED) AS high, "
      "CAST(COALESCE(SUM(medium), 0) AS UNSIGNED) AS medium, "
      "CAST(COALESCE(SUM(low), 0) AS UNSIGNED) AS low, "
      "CAST(COALESCE(SUM(tracked_files), 0) AS UNSIGNED) AS files " +
          std::string(kNewestOfEach),
      {user_id}, db::Lane::rows, db::account_party(user_id));
  if (!figures) return err(std::move(figures).error());
  if (!figures->rows.empty()) {
    const db::Row& row = figures->rows.front();
    db::RowReader r(row);
    o.repositories = r.u64("repositories");
    o.critical = r.u64("critical");
    o.high = r.u64("high");
    o.medium = r.u64("medium");
    o.low = r.u64("low");
    o.files = r.u64("files");
    if (r.failed()) return err(r.error());
  }
  auto scans = count_user_scans(pool, user_id);
  if (!scans) return err(std::move(scans).error());
  o.scans = *scans;

  auto leaders =
      pool.execute("SELECT repo_name, critical, high " + std::string(kNewestOfEach) +
                       " ORDER BY critical + high DESC, scanned_at DESC, id DESC LIMIT ?",
                   {user_id, uint64_t{top}}, db::Lane::rows, db::account_party(user_id));
  if (!leaders) return err(std::move(leaders).error());
  std::map<std::string, std::size_t, std::less<>> place;
  for (const db::Row& row : leaders->rows) {
    db::RowReader r(row);
    ScanOverview::Repository repo{r.text("repo_name"), r.u32("critical"), r.u32("high"), {}};
    if (r.failed()) return err(r.error());
    // Maps the name to the index the entry is about to get, before the move below takes the name
    // away.
    place.emplace(repo.name, o.top.size());
    o.top.push_back(std::move(repo));
  }
  // Without leaders the IN list would be empty, which is not valid SQL.
  if (!o.top.empty()) {
    // Their histories: the rows of their scans alone.
    std::string sql =
        "SELECT repo_name, critical, high FROM scans WHERE user_id = ? AND "
        "CAST(repo_name AS BINARY) IN (";
    std::vector<db::Param> params{user_id};
    for (std::size_t i = 0; i < o.top.size(); ++i) {
      // Three names give ?,?,? after the account's own placeholder. The bound bytes are borrowed
      // from o.top, which must not change until the statement has run.
      sql += i ? ",?" : "?";
      params.emplace_back(db::Bytes{o.top[i].name});
    }
    sql += ") ORDER BY scanned_at DESC, id DESC";
    auto history = pool.execute(sql, params, db::Lane::rows, db::account_party(user_id));
    if (!history) return err(std::move(history).error());
    for (const db::Row& row : history->rows) {
      db::RowReader r(row);
      const std::string name = r.text("repo_name");
      const uint32_t sum = saturating_sum(r.u32("critical"), r.u32("high"));
      if (r.failed()) return err(r.error());
      // The database's comparison may be wider than bytes (trailing spaces): bytes decide.
      if (auto it = place.find(name); it != place.end()) o.top[it->second].history.push_back(sum);
    }
  }
  ScanListMark last;
  auto newest = list_user_scans_after(pool, user_id, std::nullopt, recent, last);
  if (!newest) return err(std::move(newest).error());
  o.recent = std::move(*newest);
  return o;
}

// A failed query or row gives the same empty answer as having no earlier scan, so the caller
// cannot tell them apart. A scan at exactly the given time is not found, and names are compared as
// bytes, so App and app are different repositories.
std::optional<ScanSummaryRow> find_scan_before(db::Pool& pool, uint64_t user_id,
                                               std::string_view repo_name, int64_t before) {
  auto found = pool.execute(
      "SELECT " + std::string(kSummaryColumns) +
          " FROM scans WHERE user_id = ? AND scanned_at < ? AND CAST(repo_name AS BINARY) = ? "
          "ORDER BY scanned_at DESC, id DESC LIMIT 1",
      {user_id, before, db::Bytes{repo_name}}, db::Lane::rows, db::account_party(user_id));
  if (!found) return std::nullopt;
  auto rows = summaries(*found, nullptr);
  if (!rows || rows->empty()) return std::nullopt;
  return std::move(rows->front());
}

}  // namespace quarn::db
