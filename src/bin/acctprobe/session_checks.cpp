// The groups that sign in through the account core directly: password accounts with their
// sessions, and Google identities linking to them.
#include <filesystem>

#include "auth/core/accounts.h"
#include "auth/core/email_confirmation.h"
#include "auth/core/google_accounts.h"
#include "auth/core/sessions.h"
#include "bin/acctprobe/check_groups.h"
#include "bin/acctprobe/token_file.h"

namespace quarn::acctprobe {

namespace {

constexpr std::string_view kWrongPassword = "amber-toolshed";

// No profile at all, as for a token that is not accepted, counts the same as the profile of
// another user.
bool restores(const std::optional<records::UserProfile>& profile, const db::UserRow& user) {
  return profile && profile->id == user.id;
}

}  // namespace

// Follows one password account from registration to sign-out. The account itself stays in the
// database until clean_up deletes it by its address.
void core_session_group(const SmokeRun& run) {
  group("core: register / login / session");
  auth::AuthState& state = *run.state;
  const std::string address = run.address("smoke_{}");

  const db::UserRow user =
      need(auth::register_user(state, address, kTestPassword, "Mjtsr Yxkx"), "register");
  check(user.provider == "local", "new account is a local account");
  // Only the address and password are repeated; the differing name does not make it a new account.
  check(!auth::register_user(state, address, kTestPassword, "Dup"), "duplicate email is rejected");
  check(auth::login(state, address, kTestPassword).ok(), "login with correct password");
  check(!auth::login(state, address, kWrongPassword), "login with wrong password fails");

  const std::string token = need(auth::issue_session(state, user), "issue session");
  check(restores(auth::user_for_token(state, token), user), "session token restores the same user");

  // The desktop program keeps its token in a file between launches.
  auto read_back = token_file_round_trip(std::filesystem::temp_directory_path(), run.suffix, token);
  // The error names its own step, writing or reading, so both parts are passed on instead of a
  // text chosen here.
  if (!read_back) stop(read_back.error().step, read_back.error().error);
  check(restores(auth::user_for_token(state, *read_back), user),
        "token restores after a file round-trip (stays logged in across launches)");

  // A sign-out the database refused shows as the check below failing.
  (void)auth::revoke_session(state, token);
  // The same token gave the user twice above, so getting none now is the effect of the revocation.
  check(!auth::user_for_token(state, token), "revoked session no longer validates");
}

// The order is the point of this group: the local account exists and is confirmed before Google
// signs in with the same address. Without the confirmation the password check at the end would not
// hold.
void google_linking_group(const SmokeRun& run) {
  group("google account linking");
  auth::AuthState& state = *run.state;
  const std::string address = run.address("smoke_link_{}");
  const std::string subject = "google-sub-" + std::to_string(run.suffix);

  const db::UserRow local =
      need(auth::register_user(state, address, kTestPassword, "Link Test"), "register local");
  // Linking keeps the password only of an account whose address was confirmed.
  if (!auth::confirm_email(
          state, need(auth::issue_verification(state, local.id), "confirm local address")))
    stop("confirm local address");
  // The subject is new to the service and only the address is known, so the account has to be
  // found by the address.
  const db::UserRow linked = need(
      auth::google_sign_in(state, subject, address, "Link Test", std::nullopt), "google sign-in");
  check(linked.id == local.id, "google sign-in links to the existing account with that email");
  // The same subject and address once more: a second account made by mistake would show as a
  // different id.
  const db::UserRow again =
      need(auth::google_sign_in(state, subject, address, "Link Test", std::nullopt),
           "google sign-in again");
  check(again.id == local.id, "repeat google sign-in resolves to the same user");
  check(auth::login(state, address, kTestPassword).ok(),
        "password still works after linking google");
}

}  // namespace quarn::acctprobe
