#pragma once
// The small records of the app API and the update feed, as the service builds them.
// Their JSON form is in app_records_json.h.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn::records {

// The signed-in user as the app API carries it. Never holds the password hash.
struct UserProfile {
  uint64_t id = 0;
  std::string email;
  std::string display_name;
  std::string provider;  // "local" or "google"
  std::optional<std::string> avatar_url;

  bool operator==(const UserProfile&) const = default;
};

// The start of a browser sign-in for the desktop program.
struct BeginLogin {
  std::string url;
  std::string state;  // 64 lower-case hex characters
};

// The one-time hand-over of a finished browser sign-in.
struct PollLogin {
  std::string token;
  UserProfile profile;

  bool operator==(const PollLogin&) const = default;
};

// What the service offers before sign-in.
struct AppStatus {
  bool google_enabled = false;
};

// An available update for the desktop program.
struct UpdateOffer {
  std::string version;
  std::string notes;     // empty when the manifest has none
  std::string pub_date;  // empty when the manifest has none
  std::string url;
  std::string signature;
};

// The scan keys the service holds for a user, in the database's order.
using ScanKeys = std::vector<std::string>;

}  // namespace quarn::records
