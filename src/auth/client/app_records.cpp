/*
 * Turns service answers into records and records into JSON for the user interface. Each reader
 * hands read_body a callback that walks one object through a table of keys, and the callback picks
 * the member to fill by the key's position in that table. The writers emit their keys in a fixed
 * sequence, with names that match the tables where a record is both read and written.
 */
#include "auth/client/app_records.h"

#include <array>

#include "json/read.h"
#include "json/writer.h"

namespace quarn::auth_client {
namespace {

using json::Deserializer;
using json::FieldSpec;
using json::Presence;
using json::StructSpec;

constexpr std::array<FieldSpec, 1> kAppStatusFields{{{"googleEnabled"}}};
constexpr std::array<FieldSpec, 2> kBeginLoginFields{{{"url"}, {"state"}}};
constexpr std::array<FieldSpec, 2> kPollLoginFields{{{"token"}, {"profile"}}};
// The order is tied to the switch in read_user_profile: moving a key here without moving its case
// would read it into another member.
constexpr std::array<FieldSpec, 5> kUserProfileFields{
    {{"id"}, {"email"}, {"displayName"}, {"provider"}, {"avatarUrl", Presence::kObjectOnly}}};

// Has the shape read_body expects of a callback, so it serves both as a whole body's reader and
// for the profile nested in PollLogin.
bool read_user_profile(Deserializer& d, UserProfile& p) {
  return d.read_struct(StructSpec{"UserProfile", kUserProfileFields},
                       [&](Deserializer& f, std::size_t i) {
                         switch (i) {
                           case 0:
                             return f.read_u64(p.id);
                           case 1:
                             return f.read_string(p.email);
                           case 2:
                             return f.read_string(p.display_name);
                           case 3:
                             return f.read_string(p.provider);
                           // Position 4, avatarUrl, the one member that may stay without a value.
                           default:
                             return f.read_optional(p.avatar_url, json::read_string);
                         }
                       });
}

// Runs `read_one` over the whole body and reduces a failure to its text, so callers of the public
// readers never handle the JSON reader's own error type.
template <class T, class F>
Result<T> read_body(std::string_view body, F&& read_one) {
  auto r = json::from_text<T>(body, read_one);
  if (!r) return err(r.error().text());
  return std::move(r).value();
}

}  // namespace

// Filled by position: available, reason, google_enabled. The reason is the same sentence
// request_error_text gives for a refused connection.
AuthStatus AuthStatus::unavailable() { return {false, std::string(kServerNotRunning), false}; }

Result<AppStatus> app_status_from_json(std::string_view body) {
  return read_body<AppStatus>(body, [](Deserializer& d, AppStatus& s) {
    return d.read_struct(
        StructSpec{"AppStatus", kAppStatusFields},
        [&](Deserializer& f, std::size_t) { return f.read_bool(s.google_enabled); });
  });
}

Result<BeginLogin> begin_login_from_json(std::string_view body) {
  return read_body<BeginLogin>(body, [](Deserializer& d, BeginLogin& b) {
    // Position 0 is url and 1 is state, as in kBeginLoginFields; browser_error has no key there,
    // so it stays empty after reading.
    return d.read_struct(
        StructSpec{"BeginLogin", kBeginLoginFields},
        [&](Deserializer& f, std::size_t i) { return f.read_string(i == 0 ? b.url : b.state); });
  });
}

Result<PollLogin> poll_login_from_json(std::string_view body) {
  return read_body<PollLogin>(body, [](Deserializer& d, PollLogin& p) {
    return d.read_struct(StructSpec{"PollLogin", kPollLoginFields},
                         [&](Deserializer& f, std::size_t i) {
                           // Position 0 is the token; position 1 descends into the nested object
                           // with the same deserializer, so a bad profile fails the whole answer.
                           return i == 0 ? f.read_string(p.token) : read_user_profile(f, p.profile);
                         });
  });
}

Result<UserProfile> user_profile_from_json(std::string_view body) {
  return read_body<UserProfile>(body, read_user_profile);
}

std::string auth_status_to_json(const AuthStatus& status) {
  json::Writer w;
  w.begin_object();
  w.field("available", status.available);
  w.field("reason", status.reason);
  w.field("googleEnabled", status.google_enabled);
  w.end_object();
  return w.take();
}

std::string begin_login_to_json(const BeginLogin& login) {
  json::Writer w;
  w.begin_object();
  w.field("url", login.url);
  w.field("state", login.state);
  if (login.browser_error) {
    w.field("browserError", *login.browser_error);
  } else {
    // The key is written even without an error, so the object has the same three keys either way.
    w.field_null("browserError");
  }
  w.end_object();
  return w.take();
}

std::string user_profile_to_json(const UserProfile& profile) {
  json::Writer w;
  w.begin_object();
  w.field("id", profile.id);
  w.field("email", profile.email);
  w.field("displayName", profile.display_name);
  w.field("provider", profile.provider);
  w.field("avatarUrl", profile.avatar_url);
  w.end_object();
  return w.take();
}

// No profile gives the bare JSON text null, so the reply is a valid JSON value in both cases.
std::string optional_user_to_json(const std::optional<UserProfile>& profile) {
  return profile ? user_profile_to_json(*profile) : std::string("null");
}

}  // namespace quarn::auth_client
