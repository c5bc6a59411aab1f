#pragma once
// The app API's records as the desktop program reads them from the service and writes them to
// the user interface.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quarn::auth_client {

struct UserProfile {
  std::uint64_t id = 0;
  std::string email;
  std::string display_name;
  std::string provider;  // "local" or "google" from the service; any text is kept
  std::optional<std::string> avatar_url;

  bool operator==(const UserProfile&) const = default;
};

struct AppStatus {
  bool google_enabled = false;
};

struct BeginLogin {
  std::string url;
  std::string state;
  // Why the browser could not be asked to open `url`; the sign-in goes on all the same, with
  // the address shown for the user to open. Never read from the service.
  std::optional<std::string> browser_error;

  bool operator==(const BeginLogin&) const = default;
};

struct PollLogin {
  std::string token;
  UserProfile profile;
};

// The reply of auth_status: available, or unreachable with the fixed reason.
struct AuthStatus {
  bool available = false;
  std::optional<std::string> reason;
  bool google_enabled = false;

  static AuthStatus reachable(bool google_enabled) { return {true, std::nullopt, google_enabled}; }
  static AuthStatus unavailable();
};

inline constexpr std::string_view kServerNotRunning = "The local Quarn server is not running.";

// Answer bodies: one JSON value, whitespace around it, unknown keys skipped, a repeated or
// missing key refused. The error is the reader's text (callers show their own).
Result<AppStatus> app_status_from_json(std::string_view body);
Result<BeginLogin> begin_login_from_json(std::string_view body);
Result<PollLogin> poll_login_from_json(std::string_view body);
Result<UserProfile> user_profile_from_json(std::string_view body);

// Replies to the user interface, keys in this order, absent values as null.
std::string auth_status_to_json(const AuthStatus& status);
std::string begin_login_to_json(const BeginLogin& login);
std::string user_profile_to_json(const UserProfile& profile);
std::string optional_user_to_json(const std::optional<UserProfile>& profile);

}  // namespace quarn::auth_client
