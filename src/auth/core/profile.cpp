/*
 * Builds the profile by position: the order must follow UserProfile's fields.
 */
#include "auth/core/profile.h"

namespace quarn::auth {

records::UserProfile clone_user(const db::UserRow& row) {
  return records::UserProfile{row.id, row.email, row.display_name, row.provider, row.avatar_url};
}

}  // namespace quarn::auth
