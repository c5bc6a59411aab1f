#pragma once
// The files of the web user interface, Brotli-compressed, and the window icon, built into the
// program at build time from the user-interface build (see embed/embed_assets.cpp).
#include <span>

#include "shell/app_context.h"

namespace quarn::app_embedded_assets {

// Exactly five keys: "/index.html", "/icon.png" and the page's script, window module and style
// sheet under /assets/ with their content hashes in the names.
shell::AssetTable embedded_asset_table();

// The window icon: 32 x 32 pixels, 8-bit RGBA, as PNG.
std::span<const unsigned char> embedded_window_icon();

}  // namespace quarn::app_embedded_assets
