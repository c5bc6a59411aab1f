#include "auth/core/account_export.h"

#include <algorithm>

#include "json/compact_sorted.h"
#include "json/read.h"
#include "json/writer.h"

namespace quarn::auth {

namespace {

json::Value optional_value(const auto& v) {
  if (!v) return nullptr;
  return json::Value(*v);
}

Result<AccountRow, ExportRefusal> read_account(db::Pool& pool, uint64_t user_id) {
  auto result = pool.execute(
      "SELECT id, email, display_name, provider, avatar_url, created_at, last_login_at, "
      "email_verified_at FROM users WHERE id = ?",
      {user_id});
  if (!result)
    return err(ExportRefusal{true, "could not read the account: " + result.error().text()});
  if (result->rows.empty()) return err(ExportRefusal{false, "no such account"});
  auto row = decode_account_row(result->rows.front());
  if (!row) return err(ExportRefusal{true, "could not read the account: " + row.error().text()});
  return std::move(row).value();
}

// Any failure, of the statement or of one row, gives none.
std::optional<std::vector<ScanRow>> read_scans(db::Pool& pool, uint64_t user_id) {
  auto result = pool.execute(
      "SELECT scan_key, repo_name, repo_path, head_branch, scanned_at, analyzed_commits, "
      "code_only, duration_ms, report_json FROM scans WHERE user_id = ? ORDER BY scanned_at DESC",
      {user_id});
  if (!result) return std::nullopt;
  std::vector<ScanRow> scans;
  scans.reserve(result->rows.size());
  for (const db::Row& raw : result->rows) {
    auto row = decode_scan_row(raw);
    if (!row) return std::nullopt;
    scans.push_back(std::move(row).value());
  }
  return scans;
}

json::Value account_object(const AccountRow& a) {
  json::Object o;
  o.set("avatarUrl", optional_value(a.avatar_url));
  o.set("createdAt", a.created_at);
  o.set("displayName", a.display_name);
  o.set("email", a.email);
  o.set("emailConfirmedAt", optional_value(a.email_verified_at));
  o.set("lastLoginAt", optional_value(a.last_login_at));
  o.set("signInMethod", a.provider);
  return o;
}

// A scan's members but its report.
json::Object scan_members(const ScanRow& row) {
  json::Object o;
  o.set("analyzedCommits", row.analyzed_commits);
  o.set("codeOnly", row.code_only);
  o.set("durationMs", row.duration_ms);
  o.set("headBranch", row.head_branch);
  o.set("id", row.scan_key);
  o.set("repoName", row.repo_name);
  o.set("repoPath", row.repo_path);
  o.set("scannedAt", row.scanned_at);
  return o;
}

// The document's members before the scans, up to the opening of the scans' list, compact.
std::string document_opening(const AccountRow& a, int64_t exported_at) {
  json::Writer w;
  w.begin_object();
  w.field_value("account", account_object(a));
  w.field("exportedAt", exported_at);
  w.field("note", kExportNote);
  w.key("scans");
  w.begin_array();
  return w.take();
}

// A scan's members around its report, compact: those before it up to the report's key (the
// object opened), and those after it (the object closed).
std::pair<std::string, std::string> scan_around_report(const ScanRow& row) {
  json::Writer before;
  before.begin_object();
  std::string after;
  for (const auto& [key, value] : scan_members(row)) {
    if (key < "report") {
      before.field_value(key, value);
    } else {
      after += ',';
      json::append_string(after, key);
      after += ':';
      after += json::to_json(value);
    }
  }
  before.key("report");
  after += '}';
  return {before.take(), std::move(after)};
}

// The report in the compact form with sorted keys (the stored text itself when it is in that
// form, as every upload stores it), or null when it does not read.
std::string compact_report(std::string text) {
  if (json::is_compact_sorted(text)) return text;
  auto compact = json::to_compact_sorted(text);
  return compact ? std::move(compact).value() : std::string("null");
}

// The text laid out at a time: a few times this once indented, deep in a report.
constexpr std::size_t kReportPiece = 32 * 1024;

}  // namespace

ExportWriter::ExportWriter(std::shared_ptr<db::Pool> pool, uint64_t user_id, std::string head,
                           std::vector<uint64_t> scan_ids)
    : pool_(std::move(pool)),
      user_id_(user_id),
      scan_ids_(std::move(scan_ids)),
      opening_(std::move(head)) {}

Result<ExportWriter, ExportRefusal> ExportWriter::open(AuthState& state, uint64_t user_id) {
  auto account = read_account(*state.pool, user_id);
  if (!account) return err(std::move(account).error());
  // The row ids, newest first.
  auto listed = state.pool->execute(
      "SELECT id FROM scans WHERE user_id = ? ORDER BY scanned_at DESC", {user_id});
  if (!listed) {
    return err(ExportRefusal{true, "could not list the scans: " + listed.error().text()});
  }
  std::vector<uint64_t> ids;
  ids.reserve(listed->rows.size());
  for (const db::Row& row : listed->rows) {
    auto id = row.u64("id");
    if (!id) return err(ExportRefusal{true, "could not list the scans: " + id.error().text()});
    ids.push_back(*id);
  }
  // Taken once the account and the list are read, before any scan is.
  return ExportWriter(state.pool, user_id, document_opening(*account, state.now()), std::move(ids));
}

namespace {

// A report is read this many characters at a time (up to four bytes each): a connection's
// buffers grow to the largest packet it has read and keep that size for as long as the pool
// keeps the connection, so a report read whole would leave megabytes behind on each.
constexpr uint64_t kReportSlice = 256 * 1024;

// Ends the snapshot a scan was read in, whatever happened meanwhile.
class ReadOnlySnapshot {
 public:
  explicit ReadOnlySnapshot(db::Connection& c) : c_(c) {
    started_ = c_.run("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY").ok();
  }
  ~ReadOnlySnapshot() {
    if (started_) (void)c_.run("COMMIT");
  }
  ReadOnlySnapshot(const ReadOnlySnapshot&) = delete;
  ReadOnlySnapshot& operator=(const ReadOnlySnapshot&) = delete;
  bool started() const { return started_; }

 private:
  db::Connection& c_;
  bool started_ = false;
};

// One scan of the user by its row id with its report, the report read in slices within one
// snapshot (a scan uploaded again meanwhile is read as it was). None when the row is gone; an
// error on a storage failure or an undecodable row.
Result<std::optional<ScanRow>, db::Error> read_scan_in_slices(db::Pool& pool, uint64_t id,
                                                              uint64_t user_id) {
  auto lease = pool.acquire();
  if (!lease) return err(std::move(lease).error());
  db::Connection& c = **lease;
  ReadOnlySnapshot snapshot(c);
  if (!snapshot.started())
    return err(db::Error{db::Error::Kind::Server, 0, "could not start a snapshot"});
  auto found = c.execute(
      "SELECT scan_key, repo_name, repo_path, head_branch, scanned_at, analyzed_commits, "
      "code_only, duration_ms, '' AS report_json, CAST(CHAR_LENGTH(report_json) AS UNSIGNED) AS "
      "report_chars FROM scans WHERE id = ? AND user_id = ?",
      {id, user_id});
  if (!found) return err(std::move(found).error());
  if (found->rows.empty()) return std::optional<ScanRow>();
  auto chars = found->rows.front().u64("report_chars");
  if (!chars) return err(std::move(chars).error());
  auto row = decode_scan_row(std::move(found->rows.front()));
  if (!row) return err(std::move(row).error());
  for (uint64_t from = 1; from <= *chars; from += kReportSlice) {
    auto slice = c.execute("SELECT SUBSTRING(report_json, ?, ?) AS part FROM scans WHERE id = ?",
                           {from, kReportSlice, id});
    if (!slice) return err(std::move(slice).error());
    if (slice->rows.empty())
      return err(db::Error{db::Error::Kind::Decode, 0, "the scan went while it was read"});
    auto part = slice->rows.front().take_text("part");
    if (!part) return err(std::move(part).error());
    row->report_json += *part;
  }
  return std::optional<ScanRow>(std::move(row).value());
}

}  // namespace

bool ExportWriter::load_next_scan() {
  while (next_scan_ < scan_ids_.size()) {
    auto read = read_scan_in_slices(*pool_, scan_ids_[next_scan_++], user_id_);
    if (!read) {
      failure_ = "could not read scan " + std::to_string(next_scan_) + " of " +
                 std::to_string(scan_ids_.size()) + ": " + read.error().text();
      return false;
    }
    if (!*read) continue;  // deleted since the list was read
    ScanRow& row = **read;
    auto [before, after] = scan_around_report(row);
    opening_ = wrote_scan_ ? "," + before : std::move(before);
    closing_ = std::move(after);
    wrote_scan_ = true;
    // Held packed while it waits for the reader: a fraction of its size.
    report_ = PackedText(compact_report(std::move(row.report_json)));
    block_ = 0;
    return true;
  }
  return true;
}

ExportWriter::Step ExportWriter::next(std::string& out) {
  const std::size_t target = out.size() + kExportPart;
  while (out.size() < target) {
    if (!opening_.empty()) {
      indenter_.add(out, opening_);
      opening_.clear();
    } else if (piece_at_ < piece_.size()) {
      const std::size_t n = std::min(kReportPiece, piece_.size() - piece_at_);
      indenter_.add(out, std::string_view(piece_).substr(piece_at_, n));
      piece_at_ += n;
    } else if (block_ < report_.blocks()) {
      piece_.clear();
      piece_at_ = 0;
      if (!report_.unpack(block_++, piece_)) {
        failure_ = "could not unpack a report: out of memory";
        return Step::failed;
      }
    } else if (!closing_.empty()) {  // the report is out: its scan closes
      report_ = PackedText();
      std::string().swap(piece_);
      piece_at_ = 0;
      indenter_.add(out, closing_);
      closing_.clear();
    } else if (next_scan_ < scan_ids_.size()) {
      if (!load_next_scan()) return Step::failed;
    } else {
      if (!ended_) indenter_.add(out, "]}");
      ended_ = true;
      return Step::done;
    }
  }
  return Step::more;
}

Result<uint64_t, std::string> ExportWriter::measure() const {
  ExportWriter dry = *this;
  uint64_t length = 0;
  std::string part;
  for (;;) {
    part.clear();
    const Step step = dry.next(part);
    length += part.size();
    if (step == Step::failed) return err(std::move(dry.failure_));
    if (step == Step::done) return length;
  }
}

json::Value export_scans(std::vector<ScanRow> rows) {
  json::Value::Array scans;
  scans.reserve(rows.size());
  for (ScanRow& row : rows) {
    auto report = json::parse(row.report_json);
    json::Object o = scan_members(row);
    o.set("report", report ? std::move(report).value() : json::Value(nullptr));
    scans.emplace_back(std::move(o));
  }
  return scans;
}

std::optional<json::Value> export_account(AuthState& state, uint64_t user_id) {
  auto account = read_account(*state.pool, user_id);
  if (!account) return std::nullopt;
  std::optional<std::vector<ScanRow>> rows = read_scans(*state.pool, user_id);
  if (!rows) return std::nullopt;
  json::Value scans = export_scans(std::move(*rows));
  json::Object document;
  document.set("account", account_object(*account));
  // Taken once both reads are done.
  document.set("exportedAt", state.now());
  document.set("note", kExportNote);
  document.set("scans", std::move(scans));
  return json::Value(std::move(document));
}

}  // namespace quarn::auth
