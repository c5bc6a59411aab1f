#pragma once
// The sign-in and profile commands. Each makes at most one app API call and keeps the session
// token file; replies are records (the desktop dispatcher writes them with app_records.h), errors
// are the texts the user interface shows.
#include <optional>
#include <string>
#include <string_view>

#include "auth/client/account_context.h"
#include "auth/client/app_records.h"
#include "common/result.h"

namespace quarn::auth_client {

// Whether the service answers (3 s limit); never fails.
AuthStatus auth_status();
// Starts a browser sign-in and opens its address; sends no token.
Result<BeginLogin> auth_begin_login(const AccountContext& ctx);
// The profile once the service hands the session over (the token is stored then); none while
// the sign-in is pending.
Result<std::optional<UserProfile>> auth_poll(const AccountContext& ctx, std::string_view state);
// The signed-in user, or none; never changes the token file.
std::optional<UserProfile> auth_current_user(const AccountContext& ctx);
// Tells the service (outcome ignored) and always removes the token file.
void auth_logout(const AccountContext& ctx);

}  // namespace quarn::auth_client
