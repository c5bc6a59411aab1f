#pragma once
#include "auth/db/rows.h"
#include "auth/records/app_records.h"

namespace quarn::auth {

// The account as the app API and the pages carry it; the password hash stays behind.
UserProfile clone_user(const UserRow& row);

}  // namespace quarn::auth
