#pragma once
// The upload of stored scans to the account service, after an analysis and by the sync that
// runs once a user is signed in. Nothing here reaches the user interface: outcomes are single
// lines on the diagnostics stream.
#include <string>
#include <vector>

#include "auth/client/account_context.h"
#include "common/result.h"
#include "json/value.h"
#include "report/analysis_records.h"
#include "report/scan_index.h"

namespace quarn::auth_client {

enum class UploadOutcome { Uploaded, Deferred, Rejected };

// One upload's outcome with what a person needs to know of it: why the scan was not uploaded,
// and what helps where something does (empty when it was uploaded). A scan deferred or rejected
// is offered again by the next sync, since the service does not hold it.
struct UploadResult {
  UploadOutcome outcome = UploadOutcome::Deferred;
  std::string reason;
  bool signed_in = true;  // false: deferred because no session is stored

  bool operator==(const UploadResult&) const = default;
};

// What a sync needs of the scan history store.
class ScanHistory {
 public:
  virtual ~ScanHistory() = default;
  // The stored entries, newest first; empty when the index cannot be read.
  virtual std::vector<report::ScanEntry> read_index() = 0;
  virtual Result<report::Report> load_scan(const std::string& id) = 0;
};

// The scan entry's value form with the whole report under "report"; keys in byte order at
// every level.
json::Value upload_body(const report::ScanEntry& entry, const report::Report& report);
// One POST {base}/app/scans with the stored token; Deferred at once when there is none.
UploadResult upload_scan(const AccountContext& ctx, const json::Value& body);
// Uploads, one after the other and newest first, every stored scan the service does not hold;
// stops after three deferred uploads in a row. An error says why not every scan it should have
// sent reached the service: the list of held scans did not come, the sync stopped, scans were
// refused, or scans were put off (a 503, a 429, a time-out) even once. Without a session there
// is nothing to sync.
Status sync_scans(const AccountContext& ctx, ScanHistory& history);

}  // namespace quarn::auth_client
