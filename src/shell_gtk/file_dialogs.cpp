// The native file dialogs: choose a folder or files, and choose a save path with file-type
// filters (the system asks before a file is overwritten).
#include <filesystem>
#include <string>

#include "json/value.h"
#include "shell_gtk/shell_state.h"

namespace quarn::shell_gtk::detail {
namespace {

// A missing key or a value that is not a boolean counts as false.
bool flag(const json::Value& args, std::string_view key) {
  const json::Value* value = args.find(key);
  return value != nullptr && value->is_bool() && value->as_bool();
}

// Filters given as [{"name": "Markdown", "extensions": ["md"]}].
void add_filters(GtkFileChooser* chooser, const json::Value& args) {
  const json::Value* filters = args.find("filters");
  if (filters == nullptr || !filters->is_array()) return;
  for (const json::Value& item : filters->as_array()) {
    const std::string* name = shell::string_argument(item, "name");
    const json::Value* extensions = item.is_object() ? item.find("extensions") : nullptr;
    // A malformed entry is skipped alone; the remaining filters still apply.
    if (name == nullptr || extensions == nullptr || !extensions->is_array()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name->c_str());
    for (const json::Value& extension : extensions->as_array()) {
      // Extensions come without the dot: "md" becomes the pattern "*.md".
      if (extension.is_string())
        gtk_file_filter_add_pattern(filter, ("*." + extension.as_string()).c_str());
    }
    // The chooser takes over the new filter's floating reference, so it is not released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Carries one call's state from `dialog` to `on_response`, which deletes it and drops the
// reference to the native dialog held here.
struct PendingDialog {
  GtkFileChooserNative* dialog;
  shell::Reply reply;
  bool multiple;
};

// Cancelling is answered with null, not an error. A multiple choice is answered with an array of
// paths even when one file was picked, any other choice with a single string. The handler frees
// its own data at the end, so it must not run twice for one dialog.
void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  if (response != GTK_RESPONSE_ACCEPT) {
    pending->reply.ok("null");
  } else if (pending->multiple) {
    json::Value::Array paths;
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item != nullptr; item = item->next) {
      paths.emplace_back(static_cast<const char*>(item->data));
    }
    // GTK hands over the list and its strings, so both are freed.
    g_slist_free_full(files, g_free);
    pending->reply.ok(json::to_json(json::Value(std::move(paths))));
  } else {
    char* path = gtk_file_chooser_get_filename(chooser);
    pending->reply.ok(path ? json::to_json(json::Value(path)) : "null");
    g_free(path);
  }
  g_object_unref(pending->dialog);
  delete pending;
}

shell::ShellOperation dialog(const std::shared_ptr<Shell>& shell, bool save) {
  // The operation ends up with the shell's own bridge, where a strong pointer could keep the shell
  // alive in a cycle.
  std::weak_ptr<Shell> weak = shell;
  return [weak, save](const json::Value& args, shell::Reply reply) {
    auto live = weak.lock();
    if (!live || live->window == nullptr) {
      reply.error("the window has been closed");
      return;
    }
    const std::string* title = shell::string_argument(args, "title");
    // Saving ignores both options; when opening, they combine, so several folders can be chosen.
    bool directory = !save && flag(args, "directory");
    bool multiple = !save && flag(args, "multiple");
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        title ? title->c_str() : nullptr, live->window, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
    if (const std::string* default_path = shell::string_argument(args, "defaultPath")) {
      std::filesystem::path path(*default_path);
      if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path())) {
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      }
      if (save && path.has_filename()) {
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
      }
    }
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, args);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    // The call returns while the dialog is still open, so the reply moves to the heap and is
    // answered later from the main loop.
    auto* pending = new PendingDialog{native, std::move(reply), multiple};
    g_signal_connect(native, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  };
}

}  // namespace

shell::ShellOperations dialog_operations(const std::shared_ptr<Shell>& shell) {
  shell::ShellOperations ops;
  ops["dialog.open"] = dialog(shell, false);
  ops["dialog.save"] = dialog(shell, true);
  return ops;
}

}  // namespace quarn::shell_gtk::detail
