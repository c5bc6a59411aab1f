#pragma once
#include "auth/db/rows.h"
#include "auth/records/app_records.h"

namespace quarn::auth {

// The account as the app API and the pages carry it; the password hash stays behind.
records::UserProfile clone_user(const db::UserRow& row);

}  // namespace quarn::auth
