#include "auth/core/google_accounts.h"

#include "auth/core/credentials.h"
#include "auth/db/text_columns.h"
#include "auth/db/users.h"

namespace quarn::auth {

namespace {

// The client's words for a row that a read-back expected and did not find.
constexpr const char* kNoRow =
    "no rows returned by a query that expected to return at least one row";

Result<db::UserRow, AuthError> found(Result<std::optional<db::UserRow>, db::Error> read) {
  if (!read) return err(storage_error(std::move(read).error()));
  if (!*read) return err(AuthError::internal(kNoRow));
  return std::move(**read);
}

Result<void, AuthError> done(Result<db::QueryResult, db::Error> r) {
  if (!r) return err(storage_error(std::move(r).error()));
  return {};
}

// An address nobody has confirmed may have been registered by someone other than its owner,
// who would keep a password into the account the owner then works in. Google's word is the
// first proof of the address, so whatever the registration gave, the password and every
// session, goes before the identity is linked.
Result<void, AuthError> drop_unproved_credentials(db::Pool& pool, uint64_t id) {
  auto found = pool.execute("SELECT email_verified_at FROM users WHERE id = ?", {id});
  if (!found) return err(storage_error(std::move(found).error()));
  if (found->rows.empty()) return {};  // gone meanwhile: the link changes nothing either
  auto confirmed_at = found->rows.front().optional_i64("email_verified_at");
  if (!confirmed_at) return err(storage_error(std::move(confirmed_at).error()));
  if (confirmed_at->has_value()) return {};
  if (auto cleared = done(pool.execute("UPDATE users SET password_hash = NULL WHERE id = ?", {id}));
      !cleared)
    return cleared;
  return done(pool.execute("DELETE FROM sessions WHERE user_id = ?", {id}));
}

Result<db::UserRow, AuthError> resolve(AuthState& state, std::string_view subject,
                                       std::string_view address, std::string_view display_name,
                                       std::optional<std::string_view> picture, int64_t now) {
  db::Pool& pool = *state.pool;
  // The subject wins over the address: an identity linked once keeps its account even when
  // its address now names another one.
  auto by_subject = db::find_user_by_google_sub(pool, subject);
  if (!by_subject) return err(storage_error(std::move(by_subject).error()));
  if (*by_subject) {
    if (auto touched = db::touch_last_login(pool, (*by_subject)->id, now); !touched)
      return err(storage_error(std::move(touched).error()));
    return std::move(**by_subject);
  }

  const std::string normalized = normalize_email(address);
  auto by_address = db::find_user_by_email(pool, normalized);
  if (!by_address) return err(storage_error(std::move(by_address).error()));
  if (*by_address) {
    const uint64_t id = (*by_address)->id;
    if (auto dropped = drop_unproved_credentials(pool, id); !dropped)
      return err(std::move(dropped).error());
    auto linked = pool.execute(
        "UPDATE users SET google_sub = ?, avatar_url = COALESCE(?, avatar_url), "
        "last_login_at = ? WHERE id = ?",
        {subject, picture ? db::Param(*picture) : db::Param(nullptr), now, id});
    if (!linked) return err(storage_error(std::move(linked).error()));
    return found(db::find_user_by_id(pool, id));
  }

  auto inserted = pool.execute(
      "INSERT INTO users (email, email_normalized, display_name, avatar_url, provider, "
      "google_sub, created_at, last_login_at) VALUES (?, ?, ?, ?, 'google', ?, ?, ?)",
      {address, normalized, display_name, picture ? db::Param(*picture) : db::Param(nullptr),
       subject, now, now});
  if (!inserted) return err(storage_error(std::move(inserted).error()));
  return found(db::find_user_by_google_sub(pool, subject));
}

}  // namespace

Result<db::UserRow, AuthError> google_sign_in(AuthState& state, std::string_view subject,
                                              std::string_view address,
                                              std::string_view display_name,
                                              std::optional<std::string_view> picture) {
  // Google's texts are held against their columns first: the database would refuse a longer
  // one as a server error. The name and the picture only show the account, so a name is cut to
  // fit and a picture that does not fit is left out; an identity or address cannot be cut.
  if (!db::fits(db::kUserGoogleSub, subject))
    return err(AuthError::internal("the Google subject is longer than 255 characters"));
  if (!db::fits(db::kUserEmail, address) ||
      !db::fits(db::kUserEmailNormalized, normalize_email(address)))
    return err(AuthError::internal("the Google address is longer than 320 characters"));
  // Mail to the account goes to this address: only a plain one is stored, as at registration.
  if (!validate_email(address))
    return err(AuthError::internal("the Google address is not a plain address"));
  const std::string name = db::cut_to_fit(db::kUserDisplayName, display_name);
  if (picture && !db::fits(db::kUserAvatarUrl, *picture)) picture.reset();

  const int64_t now = state.now();
  auto user = resolve(state, subject, address, name, picture, now);
  if (!user) return user;
  // Google vouched for the address; a failure here does not undo the sign-in.
  (void)db::mark_email_verified(*state.pool, user->id, now);
  return user;
}

}  // namespace quarn::auth
