/*
 * Assembles the complete shell::AppContext from compile-time constants plus two resources the
 * caller passes in, the asset table and the window icon. The window and updater settings come from
 * file-local helpers, and the grants from main_window_permissions(). The window label "main" is
 * also the window name in those grants, so the two must change together.
 */
#include "context/application_context.h"

#include <string>

#include "context/permissions.h"

namespace quarn::app_context {
namespace {

shell::WindowConfig main_window() {
  shell::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = kProductName;
  w.width = 1280;
  w.height = 820;
  w.min_width = 900;
  w.min_height = 600;
  w.create_at_start = true;
  w.center = false;
  // The page draws its own title bar and window buttons.
  w.decorations = false;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.visible = true;
  w.focus = true;
  w.maximized = false;
  w.fullscreen = false;
  w.transparent = false;
  w.shadow = true;
  w.always_on_top = false;
  return w;
}

json::Value updater_settings() {
  json::Object settings;
  // The double-braced parts stay in the URL as literal text; nothing here fills them in.
  settings.set("endpoints", json::Value::Array{std::string(QUARN_PUBLIC_ORIGIN) +
                                               "/updates/{{target}}-{{arch}}/{{current_version}}"});
  settings.set("pubkey", QUARN_UPDATER_PUBKEY);
  return settings;
}

}  // namespace

shell::AppContext create_application_context(shell::AssetTable assets,
                                             std::span<const unsigned char> window_icon) {
  shell::AppContext context;
  context.identifier = kIdentifier;
  context.package.product_name = kProductName;
  // A built-in literal that always parses.
  context.package.version = shell::SemVer::parse(kVersion).value();
  context.package.authors = "quarn";
  context.package.description = "Find the files that slow your project down.";
  context.package.package_name = "quarn-trovik";
  context.windows.push_back(main_window());
  // With an empty key no "updater" entry is made, while the permission table below grants the
  // updater operations either way.
  if (std::string_view(QUARN_UPDATER_PUBKEY).size() > 0) {
    context.plugins.emplace("updater", updater_settings());
  }
  context.permissions = main_window_permissions();
  context.assets = assets;
  context.window_icon_png = window_icon;
  return context;
}

}  // namespace quarn::app_context
