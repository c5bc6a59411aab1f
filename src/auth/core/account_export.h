#pragma once
// The account export: everything the service holds about a user as one JSON document, the
// account's details and every stored scan with its full report. Objects keep their keys in
// byte order at every level, so the output never depends on the order members were added in.
#include <cstdint>
#include <optional>
#include <vector>

#include "auth/core/auth_state.h"
#include "auth/db/rows.h"
#include "json/value.h"

namespace quarn::auth {

inline constexpr const char* kExportNote =
    "Repository contents are never uploaded. Each report holds file paths and statistics "
    "derived from your Git history.";

// None when the account's row cannot be read (storage failure, no such user, undecodable row).
// Scans that cannot be read leave the list empty. Never holds the password hash, the Google
// subject, sessions or link tokens.
std::optional<json::Value> export_account(AuthState& state, uint64_t user_id);

// One object per row, in row order; a report text that is not one JSON value becomes null.
json::Value export_scans(std::vector<ScanRow> rows);

}  // namespace quarn::auth
