// The groups on an account's stored data: its export, and its deletion by password or, for an
// account without one, by its own address.
#include "auth/core/account_deletion.h"
#include "auth/core/account_export.h"
#include "auth/core/accounts.h"
#include "bin/acctprobe/check_groups.h"
#include "json/value.h"

namespace quarn::acctprobe {

void data_export_group(const SmokeRun& run, const db::UserRow& verify_user) {
  group("data export");
  const json::Value document =
      need(auth::export_account(*run.state, verify_user.id), "export the account");
  const std::string text = json::to_json(document);
  // The search runs over the serialised text, so the address is found wherever in the document it
  // stands.
  check(text.find(run.address("smoke_verify_{}")) != std::string::npos,
        "the export names the account");
  // Every stored password hash begins so.
  check(text.find("$argon2") == std::string::npos, "the export must never carry the password hash");
  // is_object() comes first so that as_object() is reached only on an object.
  check(document.is_object() && document.as_object().contains("scans"),
        "the export has a scans section");
}

// Both accounts have to be gone when this group ends, because clean_up does not list their
// addresses.
void account_deletion_group(const SmokeRun& run, const db::UserRow& verify_user,
                            const db::UserRow& google_only) {
  group("account deletion");
  auth::AuthState& state = *run.state;

  // The refusal is tried while the account still exists, and the export after it shows that the
  // refusal removed nothing. Once the account is deleted, that same export call has to fail.
  check(!auth::delete_account(state, verify_user.id, "fig-cup-lanterns"),
        "deletion refuses a wrong password");
  check(auth::export_account(state, verify_user.id).has_value(),
        "...and the account is still there afterwards");
  // address_confirmation_group registered this account with kTestPassword, and no group has
  // changed it since.
  check(auth::delete_account(state, verify_user.id, kTestPassword).ok(),
        "the right password deletes the account");
  check(!auth::export_account(state, verify_user.id), "the deleted account is gone");
  check(!auth::login(state, run.address("smoke_verify_{}"), kTestPassword),
        "the deleted account cannot sign in");

  // This account has no password, so the third argument is compared with its address instead. The
  // pattern "wrong" has no {} and therefore gives an address without the suffix.
  check(!auth::delete_account(state, google_only.id, run.address("wrong")),
        "a Google account is not deleted by the wrong address");
  check(auth::delete_account(state, google_only.id, run.address("smoke_goog_{}")).ok(),
        "a Google account is deleted by typing its own address");
}

}  // namespace quarn::acctprobe
