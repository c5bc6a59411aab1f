#include "auth/core/accounts.h"

#include "auth/core/credentials.h"
#include "auth/core/password_check.h"
#include "auth/db/text_columns.h"
#include "auth/db/users.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::auth {
namespace {

constexpr const char* kNameTooLong = "Please enter a name of up to 120 characters.";
constexpr const char* kBadAddress = "Please enter a valid email address.";

// Surrounding white space removed; text that is not UTF-8 is first made valid.
std::string trimmed(std::string_view s) {
  if (!is_valid_utf8(s)) return std::string(trim_white_space(utf8_lossy(s)));
  return std::string(trim_white_space(s));
}

}  // namespace

Result<db::UserRow, AuthError> register_user(AuthState& state, std::string_view email,
                                             std::string_view password,
                                             std::string_view display_name) {
  if (auto ok = validate_email(email); !ok) return err(std::move(ok).error());
  const std::string normalized = normalize_email(email);
  // Lengths are checked here, not left to the database, which would refuse a longer text as a
  // server error. Lower-casing can lengthen a text, so the normalised form is checked too; an
  // address that long cannot be delivered to anyway.
  if (!db::fits(db::kUserEmail, trim_white_space(email)) ||
      !db::fits(db::kUserEmailNormalized, normalized))
    return err(AuthError::validation(kBadAddress));
  if (auto ok = validate_password(password); !ok) return err(std::move(ok).error());
  std::string name = trimmed(display_name);
  if (!db::fits(db::kUserDisplayName, name)) return err(AuthError::validation(kNameTooLong));
  // The address as given, not trimmed: white space typed before it stays in the name. A name
  // made from the address is cut to fit rather than refused: nobody typed it.
  if (name.empty()) name = db::cut_to_fit(db::kUserDisplayName, email.substr(0, email.find('@')));
  auto hash = hash_password(password);
  if (!hash) return err(std::move(hash).error());
  const int64_t now = state.now();

  auto inserted = state.pool->execute(
      "INSERT INTO users (email, email_normalized, display_name, password_hash, provider, "
      "created_at, last_login_at) VALUES (?, ?, ?, ?, 'local', ?, ?)",
      {trim_white_space(email), normalized, name, *hash, now, now});
  if (!inserted) {
    // The unique key on the normalised address alone decides whether it is taken, so two
    // registrations racing for one address give one account and one Conflict.
    if (inserted.error().is_duplicate_key())
      return err(
          AuthError::conflict("An account with this email already exists. Sign in instead."));
    return err(storage_error(std::move(inserted).error()));
  }
  auto user = db::find_user_by_id(*state.pool, inserted->insert_id);
  if (!user) return err(storage_error(std::move(user).error()));
  if (!*user) return err(AuthError::internal("created user not found"));
  return std::move(**user);
}

Result<db::UserRow, AuthError> login(AuthState& state, std::string_view email,
                                     std::string_view password) {
  auto user = db::find_user_by_email(*state.pool, normalize_email(email));
  if (!user) return err(storage_error(std::move(user).error()));
  if (!*user) {
    // As much work as for a wrong password, so the time taken does not tell the two apart.
    (void)check_password(state, std::nullopt, password);
    return err(AuthError::invalid_credentials());
  }
  const db::UserRow& row = **user;
  // The answer already tells this account apart, so its time need not hide it.
  if (!row.password_hash)
    return err(AuthError::validation(
        "This account was created with Google. Use \"Continue with Google\"."));
  if (!check_password(state, row.password_hash, password))
    return err(AuthError::invalid_credentials());
  return std::move(**user);
}

Result<void, AuthError> set_display_name(AuthState& state, uint64_t user_id,
                                         std::string_view name) {
  const std::string t = trimmed(name);
  if (t.empty() || !db::fits(db::kUserDisplayName, t))
    return err(AuthError::validation(kNameTooLong));
  auto updated =
      state.pool->execute("UPDATE users SET display_name = ? WHERE id = ?", {t, user_id});
  if (!updated) return err(storage_error(std::move(updated).error()));
  return {};
}

}  // namespace quarn::auth
