#pragma once
// The one capability of the desktop program: what pages the program serves itself may call of
// the shell in window "main", resolved into the permission table.
#include "shell/permissions.h"

namespace quarn::app_context {

shell::PermissionTable main_window_permissions();

}  // namespace quarn::app_context
