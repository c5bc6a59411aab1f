#pragma once
// The two answers of Google's sign-in flow that the service reads: the token endpoint's (only
// the access token is used) and the userinfo endpoint's (who the user is).
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/error.h"

namespace quarn::records {

struct TokenResponse {
  std::string access_token;
};

struct UserInfo {
  std::string sub;  // Google's stable identifier of the account
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> picture;
  // Google's "email_verified" is exactly true. Read beside the record: any other value, or
  // none, means the address is not known to belong to the user.
  bool email_verified = false;
};

// Each body must be one JSON value with only white space around it: an object (unknown keys
// skipped, a repeated known key refused) or an array of the record's values in order.
Result<TokenResponse, json::Error> read_token_response(std::string_view body);
Result<UserInfo, json::Error> read_user_info(std::string_view body);

}  // namespace quarn::records
