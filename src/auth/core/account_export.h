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
json::Value export_scans(std::vector<ScanRow> rows);

// The same document as text, to_pretty_json of what export_account gives at that moment, written
// part by part as the rows are read: the account and the list of the scans' row ids first, then
// one scan at a time, read only when the parts before it have been taken, so that no more than
// one scan's report is held (packed, while it waits for the reader), however many the account
// has and however slowly they are taken.
// A scan deleted meanwhile is left out. Once a scan has been written, a storage failure can no
// longer be answered with an empty list: the document is then not completed (`failed`).
// Why an export could not begin: no such account, or the database did not give its row or the
// list of its scans (an export without them would look like a whole, empty backup).
struct ExportRefusal {
  bool storage_failed = false;
  std::string text;  // what went wrong, for the log
};

class ExportWriter {
 public:
  static Result<ExportWriter, ExportRefusal> open(AuthState& state, uint64_t user_id);

  enum class Step { more, done, failed };
  // Appends the next part of the text (about kExportPart bytes) to `out`.
  Step next(std::string& out);
  // Why the text could not be completed, once next() has said so.
  const std::string& failure() const { return failure_; }

  // The length of the whole text, found before the first part is taken by writing it once
  // without keeping it (every scan is read twice). What next() then gives has this length unless
  // scans changed meanwhile. An error says why it could not be written.
  Result<uint64_t, std::string> measure() const;

 private:
  ExportWriter(std::shared_ptr<db::Pool> pool, uint64_t user_id, std::string head,
               std::vector<uint64_t> scan_ids);
  // Reads the next scan that is still stored into the pieces below; false on a storage failure.
  bool load_next_scan();

  std::shared_ptr<db::Pool> pool_;
  uint64_t user_id_;
  std::vector<uint64_t> scan_ids_;
  std::size_t next_scan_ = 0;
  json::Indenter indenter_;
  // Compact text still to lay out, in this order: the document's or a scan's opening members,
  // a scan's report (the stored text when it is in the compact form already; held packed, and
  // unpacked a block at a time into `piece_`), a scan's close.
  std::string opening_;
  PackedText report_;
  std::size_t block_ = 0;
  std::string piece_;
  std::size_t piece_at_ = 0;
  std::string closing_;  // emptied once written
  bool wrote_scan_ = false;
  bool ended_ = false;
  std::string failure_;
};

inline constexpr std::size_t kExportPart = 128 * 1024;

}  // namespace quarn::auth
