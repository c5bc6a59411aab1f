#include "context/permissions.h"

#include <initializer_list>
#include <string>

namespace quarn::app_context {
namespace {

// Operations granted, by the part of the shell they belong to. Everything else is refused: every
// window setter (title, size, position, icon, frame, always on top, ...), creating, destroying,
// showing and hiding windows and web views, giving a window the focus, zoom, printing, clearing
// browsing data, the message, ask and confirm dialogs, and opening a file path with the opener.
struct Part {
  const char* name;
  std::initializer_list<const char*> operations;
};

const Part kGranted[] = {
    {"app",
     {"version", "name", "shell_version", "identifier", "bundle_type", "supports_multiple_windows",
      "register_listener", "remove_listener"}},
    {"dialog", {"open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new",
      "create_default",
      "get",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "popup",
      "set_as_app_menu",
      "set_as_window_menu",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "set_accelerator",
      "is_checked",
      "set_checked",
      "set_icon",
      "set_as_windows_menu_macos",
      "set_as_help_menu_macos"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
      "is_absolute"}},
    {"resources", {"close"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "install", "download_and_install"}},
    {"webview", {"list", "position", "size", "toggle_devtools"}},
    {"window",
     {"close",
      "minimize",
      "maximize",
      "unmaximize",
      "toggle_maximize",
      "internal_toggle_maximize",
      "start_dragging",
      "list",
      "scale_factor",
      "inner_position",
      "outer_position",
      "inner_size",
      "outer_size",
      "title",
      "theme",
      "is_fullscreen",
      "is_minimized",
      "is_maximized",
      "is_focused",
      "is_decorated",
      "is_resizable",
      "is_maximizable",
      "is_minimizable",
      "is_closable",
      "is_visible",
      "is_enabled",
      "is_always_on_top",
      "current_monitor",
      "primary_monitor",
      "available_monitors",
      "monitor_from_point",
      "cursor_position",
      "activity_name",
      "scene_identifier"}},
};

}  // namespace

shell::PermissionTable main_window_permissions() {
  // Local pages in window "main" only; no web-view pattern and no command scope.
  const shell::Grant grant{.local = true, .windows = {"main"}, .webviews = {}};
  shell::PermissionTable table;
  for (const Part& part : kGranted) {
    for (const char* operation : part.operations) {
      table.allowed[std::string(part.name) + "." + operation].push_back(grant);
    }
  }
  table.opener_url_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  return table;
}

}  // namespace quarn::app_context
