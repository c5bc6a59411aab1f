#include "auth/core/profile.h"

namespace quarn::auth {

UserProfile clone_user(const UserRow& row) {
  return UserProfile{row.id, row.email, row.display_name, row.provider, row.avatar_url};
}

}  // namespace quarn::auth
