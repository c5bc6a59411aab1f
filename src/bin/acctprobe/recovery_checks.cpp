// The groups that recover and confirm accounts by e-mailed links. No mail leaves the run: the
// service has no mail server, and the driver takes the link tokens straight from the account
// core.
#include "auth/core/accounts.h"
#include "auth/core/email_confirmation.h"
#include "auth/core/google_accounts.h"
#include "auth/core/password_reset.h"
#include "auth/core/sessions.h"
#include "bin/acctprobe/check_groups.h"

namespace quarn::acctprobe {

// Takes one reset link through its whole life: issued, kept after a refused password, spent by an
// accepted one, then refused. The order of the checks matters, since each relies on the state the
// one before it left.
RecoveryAccounts password_reset_group(const SmokeRun& run) {
  group("password reset");
  auth::AuthState& state = *run.state;
  using Kind = auth::ResetOutcome::Kind;
  const std::string suffix = std::to_string(run.suffix);
  const std::string reset_address = run.address("smoke_reset_{}");

  // The initialisers run in the order written, so the Google sign-in comes before the
  // registration, and a failure in either stops the run.
  RecoveryAccounts accounts{
      .google_only =
          need(auth::google_sign_in(state, "google-only-" + suffix, run.address("smoke_goog_{}"),
                                    "Google Only", std::nullopt),
               "google-only sign-in"),
      .reset_user = need(auth::register_user(state, reset_address, kTestPassword, "Reset Test"),
                         "register for reset"),
  };
  // Issued before the reset so that its revocation can be seen later. The check that it works now
  // is needed too: a token that never worked would also pass the later one.
  const std::string session =
      need(auth::issue_session(state, accounts.reset_user), "issue session before reset");
  check(auth::user_for_token(state, session).has_value(), "the session works before the reset");

  check(auth::request_password_reset(state, run.address("nobody-here")).kind == Kind::NoAccount,
        "an unknown address produces nothing to send");
  check(auth::request_password_reset(state, run.address("smoke_goog_{}")).kind == Kind::GoogleOnly,
        "a Google account is told how it actually signs in");
  const auth::ResetOutcome link = auth::request_password_reset(state, reset_address);
  // The one check without an ok line: the link itself is proven by the checks that use it.
  if (link.kind != Kind::LinkIssued) fail("a local account should be issued a reset link");

  check(auth::reset_link_is_live(state, link.token), "the fresh link reads as live");
  // This has to come before the accepted password, while the link is unspent; otherwise the
  // refusal could be due to the link and not to the password.
  check(!auth::complete_password_reset(state, link.token, "plume"),
        "a password below the minimum is refused");
  check(auth::reset_link_is_live(state, link.token), "...and the link survives that refusal");
  check(auth::complete_password_reset(state, link.token, "grapevinery719").ok(),
        "the link sets the new password");
  // Signing in with the new password first shows that login works for this address, so the refusal
  // after it is down to the old password.
  check(auth::login(state, reset_address, "grapevinery719").ok(), "the new password works");
  check(!auth::login(state, reset_address, kTestPassword), "the old password stopped working");
  check(!auth::user_for_token(state, session), "every session from before the reset was revoked");
  check(!auth::complete_password_reset(state, link.token, "lobster315"),
        "the same link cannot be spent twice");
  // Both rows are as they were at creation, before the reset. The later groups use only their ids.
  return accounts;
}

// Needs password_reset_group to have finished: no confirm_email call is made for reset_user, so
// its address can only count as confirmed through the completed reset.
db::UserRow address_confirmation_group(const SmokeRun& run, const RecoveryAccounts& accounts) {
  group("address confirmation");
  auth::AuthState& state = *run.state;

  check(auth::email_is_confirmed(state, accounts.reset_user.id),
        "reaching the reset link also confirms the address");
  check(auth::email_is_confirmed(state, accounts.google_only.id),
        "a Google account counts as confirmed without being asked");

  // A new account is needed here because the two handed in already count as confirmed.
  const db::UserRow user =
      need(auth::register_user(state, run.address("smoke_verify_{}"), kTestPassword, "Verify Test"),
           "register for verification");
  check(!auth::email_is_confirmed(state, user.id), "a fresh local account starts unconfirmed");
  const std::string token = need(auth::issue_verification(state, user.id), "verification token");
  check(auth::confirm_email(state, token), "the confirmation link confirms the address");
  check(auth::email_is_confirmed(state, user.id), "...and it stays confirmed");
  check(!auth::confirm_email(state, token), "the same confirmation link cannot be spent twice");
  // The same call gave a token above while the address was unconfirmed, so its failure here comes
  // from the confirmation.
  check(!auth::issue_verification(state, user.id),
        "a confirmed address is not asked to confirm again");
  // The account is left in place for data_export_group, and account_deletion_group removes it.
  return user;
}

}  // namespace quarn::acctprobe
