#pragma once
// The account export: everything the service holds about a user as one JSON document, the
// account's details and every stored scan with its full report. Objects keep their keys in
// byte order at every level, so the output never depends on the order members were added in.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/core/auth_state.h"
#include "auth/core/packed_text.h"
#include "auth/db/connection.h"
#include "auth/db/pool.h"
#include "auth/db/rows.h"
#include "common/result.h"
#include "json/indent.h"
#include "json/value.h"

namespace quarn::auth {

inline constexpr const char* kExportNote =
    "Repository contents are never uploaded. Each report holds file paths and statistics "
    "derived from your Git history.";

// None when the account's row or its scans cannot be read (storage failure, no such user,
// undecodable row): a document without the scans it should hold would pass for a whole backup.
// Never holds the password hash, the Google subject, sessions or link tokens.
std::optional<json::Value> export_account(AuthState& state, uint64_t user_id);

// One object per row, in row order; a report text that is not one JSON value becomes null.
json::Value export_scans(std::vector<db::ScanRow> rows);

// Why an export could not begin: no such account, or the database did not give its row or the
// list of its scans (an export without them would look like a whole, empty backup).
struct ExportRefusal {
  bool storage_failed = false;
  std::string text;  // what went wrong, for the log
};

// The same document as text, to_pretty_json of what export_account gives, written part by part
// while it is sent. The whole export reads one snapshot of the database, on a connection of its
// own, so that what it sends is what it measured however the scans change meanwhile (an upload
// of a scan again, a deletion). Its length is known before the first byte: the size of each
// report laid out is stored with it (a report stored before that is measured here, once). Of
// the reports it holds one slice at a time, read when the parts before it have been taken,
// however many the account has and however slowly they are taken.
class ExportWriter {
 public:
  static Result<ExportWriter, ExportRefusal> open(AuthState& state, uint64_t user_id);
  ExportWriter(ExportWriter&&) noexcept = default;
  ExportWriter& operator=(ExportWriter&&) noexcept = default;
  ~ExportWriter();

  enum class Step { more, done, failed };
  // Appends the next part of the text (about kExportPart bytes) to `out`.
  Step next(std::string& out);
  // Why the text could not be completed, once next() has said so.
  const std::string& failure() const { return failure_; }
  // The length of the whole text.
  uint64_t length() const { return length_; }

 private:
  struct Listed {
    uint64_t id = 0;
    bool compact = false;  // its stored text is the form the export writes
  };
  ExportWriter() = default;
  // Reads the next scan's row and sets its pieces up; false on a storage failure.
  bool load_next_scan();
  // The next slice of the report being sent into `piece_`; false on a storage failure.
  bool read_slice();
  void end_snapshot();

  std::shared_ptr<db::Pool> pool_;      // takes the connection back once the snapshot ends
  std::unique_ptr<db::Connection> db_;  // in the snapshot until the text is done
  std::vector<Listed> scans_;
  std::size_t next_scan_ = 0;
  uint64_t length_ = 0;
  json::Indenter indenter_;
  // Compact text still to lay out, in this order: the document's or a scan's opening members,
  // a scan's report (read a slice at a time from the stored text when that is in the compact
  // form already, else held packed and unpacked a block at a time), a scan's close.
  std::string opening_;
  uint64_t slice_from_ = 0;  // the byte the next slice begins at (from 1); 0: no slices left
  PackedText report_;
  std::size_t block_ = 0;
  std::string piece_;
  std::size_t piece_at_ = 0;
  std::string closing_;  // emptied once written
  bool ended_ = false;
  std::string failure_;
};

inline constexpr std::size_t kExportPart = 128 * 1024;
// A stored report is read this many bytes at a time. The database reads the whole report for
// each slice, so a report costs it its size times its slices: slices as large as an export's
// connection may carry and still be kept for the next export (its buffers grow to the largest
// row read, a slice and a few bytes of the row's framing).
inline constexpr std::size_t kExportReportSlice = db::kKeptBuffer - 16 * 1024;

}  // namespace quarn::auth
