#pragma once
// The account side of the desktop program as the dispatcher and start-up see it: the local server
// start of the setup hook, the sign-in and profile commands, the scan sync, and the upload after
// a saved analysis. Replies are JSON texts, failures the texts the page shows.
//
// ACCOUNT SEAM: `make_account_commands` is the one place where the account client is plugged in.
// Until it is, the program answers as a machine on which no account service answers.
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "report/analysis_records.h"
#include "report/scan_index.h"
#include "shell/app_handle.h"

namespace quarn::desktop {

// What became of a saved scan's upload, as the event "scan-upload" tells the page and the
// command mode: a deferred or rejected scan is offered again by the next sync.
enum class UploadState { uploaded, deferred, rejected, signed_out };
struct ScanUpload {
  UploadState state = UploadState::signed_out;
  std::string reason;  // why it was not uploaded and what helps; empty when it was

  bool operator==(const ScanUpload&) const = default;
};

// The event's payload: {"id", "outcome" ("uploaded", "deferred", "rejected", "signed-out"),
// "reason" (null when uploaded)}.
std::string scan_upload_to_json(const std::string& scan_id, const ScanUpload& upload);

class AccountCommands {
 public:
  virtual ~AccountCommands() = default;

  // Called by the setup hook on the main thread; failures are only printed.
  virtual void ensure_local_server(shell::AppHandle& app) = 0;

  virtual Result<std::string> auth_status() = 0;
  virtual Result<std::string> auth_begin_login(shell::AppHandle& app) = 0;
  virtual Result<std::string> auth_poll(shell::AppHandle& app, const std::string& state) = 0;
  virtual Result<std::string> auth_current_user(shell::AppHandle& app) = 0;
  virtual Result<std::string> auth_logout(shell::AppHandle& app) = 0;
  virtual Result<std::string> sync_scans(shell::AppHandle& app) = 0;

  // Uploads a freshly saved scan for a signed-in user and returns when the attempt has ended.
  // Its outcome never turns the analysis into a failure.
  virtual ScanUpload upload_scan(shell::AppHandle& app, const report::ScanEntry& entry,
                                 const report::Report& report) = 0;
};

// The answers of a machine where no account service answers and no session is stored.
class OfflineAccountCommands final : public AccountCommands {
 public:
  void ensure_local_server(shell::AppHandle&) override {}
  Result<std::string> auth_status() override;
  Result<std::string> auth_begin_login(shell::AppHandle& app) override;
  Result<std::string> auth_poll(shell::AppHandle& app, const std::string& state) override;
  Result<std::string> auth_current_user(shell::AppHandle& app) override;
  Result<std::string> auth_logout(shell::AppHandle& app) override;
  Result<std::string> sync_scans(shell::AppHandle& app) override;
  ScanUpload upload_scan(shell::AppHandle&, const report::ScanEntry&,
                         const report::Report&) override {
    return {UploadState::signed_out, "not signed in"};
  }
};

// ACCOUNT SEAM: the account commands of this build.
std::shared_ptr<AccountCommands> make_account_commands();

}  // namespace quarn::desktop
