/*
 * Carries a browser sign-in back to the desktop program through one shared table,
 * state.pending_logins. A new random token goes in as the login state, an approval attaches a
 * session token and profile to it, and the program's poll takes them out again. A website user who
 * is already signed in passes through approve_for_user, which issues a separate session before
 * using the same approval path.
 */
#include "auth/core/app_login.h"

#include "auth/core/credentials.h"
#include "auth/core/profile.h"
#include "auth/core/sessions.h"
#include "auth/db/users.h"

namespace quarn::auth {

namespace {
constexpr int64_t kPendingSeconds = 600;
}

std::optional<records::BeginLogin> begin_app_login(AuthState& state, const ClientNetworks& client) {
  std::string login_state = new_token();
  const bool recorded = state.pending_logins.with([&](PendingLogins& pending) {
    // Old entries go before the insert, so they do not use up the room a new one needs. At now =
    // 10000 the cutoff is 9400.
    pending.drop_created_before(state.now() - kPendingSeconds);
    return pending.insert(login_state, client, state.now());
  });
  if (!recorded) return std::nullopt;
  // Braced initialisers run left to right, so the URL has copied login_state before the next one
  // moves it away.
  return records::BeginLogin{state.config.public_url + "/login?state=" + login_state,
                             std::move(login_state)};
}

bool app_login_pending(AuthState& state, std::string_view login_state) {
  return state.pending_logins.with(
      [&](PendingLogins& pending) { return pending.contains(login_state); });
}

void approve_app_login(AuthState& state, std::string_view login_state, std::string token,
                       records::UserProfile profile) {
  state.pending_logins.with([&](PendingLogins& pending) {
    pending.approve(login_state, records::PollLogin{std::move(token), std::move(profile)});
  });
}

std::optional<records::PollLogin> poll_app_login(AuthState& state, std::string_view login_state) {
  return state.pending_logins.with(
      [&](PendingLogins& pending) { return pending.take_approved(login_state); });
}

Result<records::UserProfile, AuthError> approve_for_user(AuthState& state,
                                                         std::string_view login_state,
                                                         uint64_t user_id) {
  // Asked before issue_session, so that an expired request does not create a session that no poll
  // would collect.
  if (!app_login_pending(state, login_state))
    return err(
        AuthError::validation("This sign-in request has expired. Start again from the app."));
  auto user = db::find_user_by_id(*state.pool, user_id);
  if (!user) return err(storage_error(std::move(user).error()));
  if (!*user) return err(AuthError::internal("the signed-in account no longer exists"));
  auto token = issue_session(state, **user);
  if (!token) return err(std::move(token).error());
  records::UserProfile profile = clone_user(**user);
  // The profile is copied because it is also returned to the caller; the token is moved and
  // reaches only the poll.
  approve_app_login(state, login_state, std::move(*token), profile);
  return profile;
}

}  // namespace quarn::auth
