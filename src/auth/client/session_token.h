#pragma once
// The session token file session.token in the application-data folder. Nothing is held in
// memory: every call reads the file again, so a sign-in or sign-out by one command is seen by
// the next call of any other. Failures are silent by design: they read as signed out.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "auth/client/account_context.h"

namespace quarn::auth_client {

std::optional<std::filesystem::path> session_token_path(const AccountContext& ctx);
// The stored token without surrounding white space; none when there is no usable one. A file
// holding the token as plain text is read too.
std::optional<std::string> read_session_token(const AccountContext& ctx);
// Stores the token protected for the current user (mode 0600); failures are dropped.
void write_session_token(const AccountContext& ctx, std::string_view token);
void clear_session_token(const AccountContext& ctx);

}  // namespace quarn::auth_client
