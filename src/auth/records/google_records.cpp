/*
 * Reads the two sign-in answers through field tables and callbacks that fill one member per known
 * key. The userinfo body is read twice: first into the record, which settles whether it is
 * acceptable, then as a generic value to look up the one key that is kept out of the table.
 */
#include "auth/records/google_records.h"

#include <array>

#include "json/read.h"

namespace quarn::records {

namespace {

constexpr std::array<json::FieldSpec, 1> kTokenFields{{{"access_token"}}};

// The order is tied to the switch in read_info, which picks the member by position in this table.
constexpr std::array<json::FieldSpec, 4> kUserInfoFields{{
    {"sub"},
    {"email", json::Presence::kObjectOnly},
    {"name", json::Presence::kObjectOnly},
    {"picture", json::Presence::kObjectOnly},
}};

bool read_token(json::Deserializer& d, TokenResponse& t) {
  return d.read_struct({"TokenResponse", kTokenFields}, [&t](json::Deserializer& f, size_t) {
    return f.read_string(t.access_token);
  });
}

bool read_info(json::Deserializer& d, UserInfo& u) {
  return d.read_struct({"UserInfo", kUserInfoFields}, [&u](json::Deserializer& f, size_t i) {
    switch (i) {
      case 0:
        return f.read_string(u.sub);
      case 1:
        return f.read_optional(u.email, json::read_string);
      case 2:
        return f.read_optional(u.name, json::read_string);
      default:
        return f.read_optional(u.picture, json::read_string);
    }
  });
}

}  // namespace

Result<TokenResponse, json::Error> read_token_response(std::string_view body) {
  return json::from_text<TokenResponse>(body, read_token);
}

Result<UserInfo, json::Error> read_user_info(std::string_view body) {
  auto info = json::from_text<UserInfo>(body, read_info);
  if (!info) return info;
  // The record has been read, so the body is well-formed JSON.
  auto value = json::parse(body);
  // An answer in array form has no keys to look up, so email_verified keeps its false.
  if (value && value->is_object()) {
    const json::Value* verified = value->find("email_verified");
    // The type is tested before the value: the string "true" counts as not verified.
    info->email_verified = verified && verified->is_bool() && verified->as_bool();
  }
  return info;
}

}  // namespace quarn::records
