#include "context/embedded_assets.h"

namespace quarn::app {

// The user-interface build has not produced its files yet, so the table is empty; the build of
// app/ui replaces this table with its generated one.
shell::AssetTable embedded_asset_table() { return shell::AssetTable(); }

}  // namespace quarn::app
