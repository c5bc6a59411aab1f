#pragma once
// The files of the web user interface, Brotli-compressed, built into the program.
#include "shell/app_context.h"

namespace quarn::app {

shell::AssetTable embedded_asset_table();

}  // namespace quarn::app
