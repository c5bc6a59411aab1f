#include "desktop/account_commands.h"

namespace quarn::desktop {
namespace {

constexpr std::string_view kNotRunning = "The local Quarn server is not running.";

}  // namespace

Result<std::string> OfflineAccountCommands::auth_status() {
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
