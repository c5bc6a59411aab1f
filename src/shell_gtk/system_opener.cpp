// Handing addresses to the system: the default handler of a URL, and the file manager showing
// the folder that holds an item.
#include <gio/gio.h>

#include <filesystem>
#include <string>

#include "shell_gtk/shell_state.h"

namespace quarn::shell_gtk::detail {

Status launch_uri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "no handler for the address";
  if (error) g_error_free(error);
  return err(std::move(text));
}

shell::ShellOperations opener_operations() {
  shell::ShellOperations ops;
  // The bridge has checked the address against the opener's scope before this runs.
  ops["opener.open_url"] = [](const json::Value& args, shell::Reply reply) {
    const std::string* url = shell::string_argument(args, "url");
    Status launched = url ? launch_uri(*url) : Status(err(std::string("no address given")));
    if (launched) {
      reply.ok("null");
    } else {
      reply.error(launched.error());
    }
  };
  ops["opener.reveal_item_in_dir"] = [](const json::Value& args, shell::Reply reply) {
    const std::string* path = shell::string_argument(args, "path");
    if (path == nullptr || !std::filesystem::path(*path).is_absolute()) {
      reply.error("`opener.reveal_item_in_dir` needs an absolute path");
      return;
    }
    GFile* folder = g_file_new_for_path(std::filesystem::path(*path).parent_path().c_str());
    char* uri = g_file_get_uri(folder);
    Status launched = launch_uri(uri);
    g_free(uri);
    g_object_unref(folder);
    if (launched) {
      reply.ok("null");
    } else {
      reply.error(launched.error());
    }
  };
  return ops;
}

}  // namespace quarn::shell_gtk::detail
