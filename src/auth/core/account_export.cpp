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

// On the pool or on a connection of the export's own.
template <class Database>
Result<db::AccountRow, ExportRefusal> read_account(Database& db, uint64_t user_id) {
  auto result = db.execute(
      "SELECT id, email, display_name, provider, avatar_url, created_at, last_login_at, "
      "email_verified_at FROM users WHERE id = ?",
      {user_id});
  if (!result)
    return err(ExportRefusal{true, "could not read the account: " + result.error().text()});
  if (result->rows.empty()) return err(ExportRefusal{false, "no such account"});
  auto row = db::decode_account_row(result->rows.front());
  if (!row) return err(ExportRefusal{true, "could not read the account: " + row.error().text()});
  return std::move(row).value();
}

// Any failure, of the statement or of one row, gives none.
std::optional<std::vector<db::ScanRow>> read_scans(db::Pool& pool, uint64_t user_id) {
  auto result = pool.execute(
      "SELECT scan_key, repo_name, repo_path, head_branch, scanned_at, analyzed_commits, "
      "code_only, duration_ms, report_json FROM scans WHERE user_id = ? ORDER BY scanned_at DESC, "
      "id DESC",
      {user_id});
  if (!result) return std::nullopt;
  std::vector<db::ScanRow> scans;
  scans.reserve(result->rows.size());
  for (const db::Row& raw : result->rows) {
    auto row = db::decode_scan_row(raw);
    if (!row) return std::nullopt;
    scans.push_back(std::move(row).value());
  }
  return scans;
}

json::Value account_object(const db::AccountRow& a) {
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
json::Object scan_members(const db::ScanRow& row) {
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
std::string document_opening(const db::AccountRow& a, int64_t exported_at) {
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
std::pair<std::string, std::string> scan_around_report(const db::ScanRow& row) {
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

namespace {

// The slices are of the text's bytes, not its characters: the database finds a character's place
// by reading every character before it. A slice may end inside a character; the slices are only
// ever laid out one after the other, which reads bytes.
constexpr uint64_t kReportSlice = kExportReportSlice;
constexpr std::string_view kReportSliceQuery =
    "SELECT SUBSTRING(CONVERT(report_json USING binary), ?, ?) AS part FROM scans WHERE id = ?";
// Scans listed at a time while the export is measured.
constexpr uint64_t kListPart = 500;
// The level a scan's report stands at in the document: the document's object, its "scans" list
// and the scan's object (json::Indenter's depth when the report begins).
constexpr std::size_t kReportDepth = 3;

ExportRefusal storage(std::string_view what, const db::Error& e) {
  return ExportRefusal{true, std::string(what) + ": " + e.text()};
}

// A report's stored text, read in slices.
Result<std::string, db::Error> read_report(db::Connection& db, uint64_t id) {
  std::string text;
  for (uint64_t from = 1;; from += kReportSlice) {
    auto slice = db.execute(kReportSliceQuery, {from, kReportSlice, id});
    if (!slice) return err(std::move(slice).error());
    if (slice->rows.empty()) return err(db::Error{db::Error::Kind::Decode, 0, "no such scan"});
    auto part = slice->rows.front().take_bytes("part");
    if (!part) return err(std::move(part).error());
    text += *part;
    if (part->size() < kReportSlice) return text;
  }
}

constexpr std::string_view kScanColumns =
    "scan_key, repo_name, repo_path, head_branch, scanned_at, analyzed_commits, code_only, "
    "duration_ms, '' AS report_json";

}  // namespace

Result<ExportWriter, ExportRefusal> ExportWriter::open(AuthState& state, uint64_t user_id) {
  auto connected = state.pool->connect_outside();
  if (!connected) return err(storage("could not connect", connected.error()));
  ExportWriter w;
  w.pool_ = state.pool;
  w.db_ = std::move(*connected);
  db::Connection& db = *w.db_;
  if (auto began = db.run("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"); !began) {
    return err(storage("could not begin a snapshot", began.error()));
  }
  auto account = read_account(db, user_id);
  if (!account) return err(std::move(account).error());
  // Taken once the account is read, before any scan is.
  w.opening_ = document_opening(*account, state.now());

  // The length, laid out as the text will be, each report's part by its stored size.
  json::Indenter measuring;
  std::string laid_out;
  auto lay_out = [&](std::string_view text) {
    laid_out.clear();
    measuring.add(laid_out, text);
    w.length_ += laid_out.size();
  };
  lay_out(w.opening_);
  struct Measured {
    uint64_t id;
    json::LayoutSize size;
  };
  std::vector<Measured> measured;                     // reports stored without their size
  std::optional<std::pair<int64_t, uint64_t>> after;  // the last listed: its time and row id
  for (;;) {
    const std::string list =
        "SELECT id, " + std::string(kScanColumns) +
        ", CAST(report_layout_bytes AS SIGNED) AS layout_bytes, CAST(report_layout_lines AS "
        "SIGNED) AS layout_lines FROM scans WHERE user_id = ?" +
        (after ? " AND (scanned_at < ? OR (scanned_at = ? AND id < ?))" : "") +
        " ORDER BY scanned_at DESC, id DESC LIMIT ?";
    auto rows =
        after ? db.execute(list, {user_id, after->first, after->first, after->second, kListPart})
              : db.execute(list, {user_id, kListPart});
    if (!rows) return err(storage("could not list the scans", rows.error()));
    for (const db::Row& raw : rows->rows) {
      db::RowReader r(raw);
      const uint64_t id = r.u64("id");
      const std::optional<int64_t> bytes = r.optional_i64("layout_bytes");
      const std::optional<int64_t> lines = r.optional_i64("layout_lines");
      if (r.failed()) return err(storage("could not list the scans", r.error()));
      auto row = db::decode_scan_row(raw);
      if (!row) return err(storage("could not list the scans", row.error()));
      after = {row->scanned_at, id};
      auto [before, behind] = scan_around_report(*row);
      lay_out(w.scans_.empty() ? before : "," + before);
      json::LayoutSize size;
      bool compact = bytes && lines;
      if (compact) {
        size = {static_cast<uint64_t>(*bytes), static_cast<uint64_t>(*lines)};
      } else {
        // Stored before its size was: measured from its text, in the snapshot.
        auto text = read_report(db, id);
        if (!text) return err(storage("could not measure a scan", text.error()));
        compact = json::is_compact_sorted(*text);
        size = json::layout_size(compact_report(std::move(*text)));
        if (compact) measured.push_back({id, size});
      }
      lay_out("null");  // the report's place: its state after it is the same
      w.length_ += size.at_depth(kReportDepth) - 4;
      lay_out(behind);
      w.scans_.push_back({id, compact});
    }
    if (rows->rows.size() < kListPart) break;
  }
  lay_out("]}");
  // What was measured is kept (a row stored again since has its own size, which stays).
  for (const Measured& m : measured) {
    (void)state.pool->execute(
        "UPDATE scans SET report_layout_bytes = ?, report_layout_lines = ? WHERE id = ? AND "
        "report_layout_bytes IS NULL",
        {m.size.bytes, m.size.lines, m.id});
  }
  return w;
}

ExportWriter::~ExportWriter() { end_snapshot(); }

void ExportWriter::end_snapshot() {
  if (!db_) return;
  // Only a connection whose snapshot has ended may serve the next export.
  if (db_->run("COMMIT")) pool_->keep_outside(std::move(db_));
  db_.reset();
}

bool ExportWriter::load_next_scan() {
  const Listed& scan = scans_[next_scan_++];
  auto found =
      db_->execute("SELECT " + std::string(kScanColumns) + " FROM scans WHERE id = ?", {scan.id});
  if (!found || found->rows.empty()) {
    failure_ = "could not read scan " + std::to_string(next_scan_) + " of " +
               std::to_string(scans_.size()) + ": " +
               (found ? std::string("it is not there") : found.error().text());
    return false;
  }
  auto row = db::decode_scan_row(found->rows.front());
  if (!row) {
    failure_ = "could not read scan " + std::to_string(next_scan_) + ": " + row.error().text();
    return false;
  }
  auto [before, after] = scan_around_report(*row);
  opening_ = next_scan_ > 1 ? "," + before : std::move(before);
  closing_ = std::move(after);
  block_ = 0;
  report_ = PackedText();
  slice_from_ = 0;
  if (scan.compact) {
    slice_from_ = 1;
    return true;
  }
  auto text = read_report(*db_, scan.id);
  if (!text) {
    failure_ = "could not read scan " + std::to_string(next_scan_) + ": " + text.error().text();
    return false;
  }
  // Held packed while it waits for the reader: a fraction of its size.
  report_ = PackedText(compact_report(std::move(*text)));
  return true;
}

bool ExportWriter::read_slice() {
  const uint64_t id = scans_[next_scan_ - 1].id;
  auto slice = db_->execute(kReportSliceQuery, {slice_from_, kReportSlice, id});
  std::optional<std::string> part;
  if (slice && !slice->rows.empty()) {
    if (auto bytes = slice->rows.front().take_bytes("part")) part = std::move(*bytes);
  }
  if (!part) {
    failure_ = "could not read scan " + std::to_string(next_scan_) + " of " +
               std::to_string(scans_.size()) + ": " +
               (slice ? std::string("its report could not be read") : slice.error().text());
    return false;
  }
  piece_ = std::move(*part);
  piece_at_ = 0;
  slice_from_ = piece_.size() < kReportSlice ? 0 : slice_from_ + kReportSlice;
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
    } else if (slice_from_ > 0) {
      if (!read_slice()) return Step::failed;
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
    } else if (next_scan_ < scans_.size()) {
      if (!load_next_scan()) return Step::failed;
    } else {
      if (!ended_) indenter_.add(out, "]}");
      ended_ = true;
      end_snapshot();
      return Step::done;
    }
  }
  return Step::more;
}

json::Value export_scans(std::vector<db::ScanRow> rows) {
  json::Value::Array scans;
  scans.reserve(rows.size());
  for (db::ScanRow& row : rows) {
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
  std::optional<std::vector<db::ScanRow>> rows = read_scans(*state.pool, user_id);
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
