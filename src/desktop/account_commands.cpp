/*
 * Holds the JSON form of an upload's outcome and the replies given when no account service
 * answers. Offline, status succeeds and says so in its JSON, starting or polling a login fails
 * with a text, and the current user, logout and sync succeed with null.
 */
#include "desktop/account_commands.h"

#include <array>

#include "json/writer.h"

namespace quarn::desktop {
namespace {

constexpr std::string_view kNotRunning = "The local Quarn server is not running.";

constexpr std::array<std::string_view, 4> kUploadStateWords{"uploaded", "deferred", "rejected",
                                                            "signed-out"};

}  // namespace

std::string scan_upload_to_json(const std::string& scan_id, const ScanUpload& upload) {
  json::Writer w;
  w.begin_object();
  w.field_string("id", scan_id);
  // The enum's value is the index, so the words must stay in the order of UploadState: signed_out
  // is 3 and picks "signed-out".
  w.field_string("outcome", kUploadStateWords[static_cast<size_t>(upload.state)]);
  if (upload.state == UploadState::uploaded) {
    w.field_null("reason");
  } else {
    w.field_string("reason", upload.reason);
  }
  w.end_object();
  return w.take();
}

Result<std::string> OfflineAccountCommands::auth_status() {
  // The reason repeats the wording of kNotRunning inside the literal; change both together.
  return std::string(
      R"({"available":false,"reason":"The local Quarn server is not running.","googleEnabled":false})");
}

Result<std::string> OfflineAccountCommands::auth_begin_login(shell::AppHandle&) {
  return err(std::string(kNotRunning));
}

Result<std::string> OfflineAccountCommands::auth_poll(shell::AppHandle&, const std::string&) {
  return err(std::string(kNotRunning));
}

Result<std::string> OfflineAccountCommands::auth_current_user(shell::AppHandle&) {
  return std::string("null");
}

Result<std::string> OfflineAccountCommands::auth_logout(shell::AppHandle&) {
  return std::string("null");
}

Result<std::string> OfflineAccountCommands::sync_scans(shell::AppHandle&) {
  return std::string("null");
}

}  // namespace quarn::desktop
