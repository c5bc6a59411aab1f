/*
 * Turns each record into JSON text with a writer of its own, whose finished string is taken at the
 * end. The key names are spelled out here, apart from the C++ member names, so renaming a member
 * leaves the JSON unchanged.
 */
#include "auth/records/app_records_json.h"

namespace quarn::records {

// Writes one complete object wherever the writer stands, so the same code serves the profile alone
// and the profile nested in PollLogin.
void write_json(json::Writer& w, const UserProfile& profile) {
  w.begin_object();
  w.field_u64("id", profile.id);
  w.field_string("email", profile.email);
  w.field_string("displayName", profile.display_name);
  w.field_string("provider", profile.provider);
  w.field("avatarUrl", profile.avatar_url);
  w.end_object();
}

std::string to_json(const UserProfile& profile) {
  json::Writer w;
  write_json(w, profile);
  return w.take();
}

std::string to_json(const BeginLogin& begin) {
  json::Writer w;
  w.begin_object();
  w.field_string("url", begin.url);
  w.field_string("state", begin.state);
  w.end_object();
  return w.take();
}

std::string to_json(const PollLogin& poll) {
  json::Writer w;
  w.begin_object();
  w.field_string("token", poll.token);
  // The key must come directly before the object that is its value.
  w.key("profile");
  write_json(w, poll.profile);
  w.end_object();
  return w.take();
}

std::string to_json(const AppStatus& status) {
  json::Writer w;
  w.begin_object();
  w.field_bool("googleEnabled", status.google_enabled);
  w.end_object();
  return w.take();
}

std::string to_json(const UpdateOffer& offer) {
  json::Writer w;
  w.begin_object();
  w.field_string("version", offer.version);
  // Empty notes are still written, as an empty string.
  w.field_string("notes", offer.notes);
  w.field_string("pub_date", offer.pub_date);
  w.field_string("url", offer.url);
  w.field_string("signature", offer.signature);
  w.end_object();
  return w.take();
}

std::string to_json(const ScanKeys& keys) {
  json::Writer w;
  w.write(keys);
  return w.take();
}

}  // namespace quarn::records
