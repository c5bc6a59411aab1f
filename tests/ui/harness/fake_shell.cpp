/*
 * Builds the table of shell operations that stand in for a real window and its file dialogs. Each
 * handler first records its key, then replies from state kept under one mutex, which the test
 * changes through set_focused() and script_dialog(). The handlers keep a pointer to this object,
 * so it must outlive the table.
 */
#include "fake_shell.h"

#include <utility>

#include "json/writer.h"

namespace quarn::ui_harness {

FakeShell::FakeShell(std::function<void(std::string, std::string)> emit) : emit_(std::move(emit)) {}

void FakeShell::record(const std::string& key) {
  std::lock_guard lock(mutex_);
  operations_.push_back(key);
}

void FakeShell::script_dialog(json::Value answer) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(std::move(answer));
}

void FakeShell::set_focused(bool focused) {
  {
    std::lock_guard lock(mutex_);
    focused_ = focused;
  }
  // Emitted after the mutex is released, so a callback that comes back into this object cannot
  // deadlock.
  emit_("window-focus", focused ? "true" : "false");
}

std::string FakeShell::log() const {
  std::lock_guard lock(mutex_);
  json::Value::Array operations(operations_.begin(), operations_.end());
  json::Object out;
  out.set("operations", std::move(operations));
  out.set("dialogs", dialogs_);
  return json::to_json(out);
}

shell::ShellOperations FakeShell::operations() {
  shell::ShellOperations ops;
  // Wraps a function returning JSON text; the answer runs after record() has let go of the mutex,
  // so it may lock it again.
  auto simple = [this](std::string key, std::function<std::string()> answer) {
    return [this, key, answer](const json::Value&, shell::Reply reply) {
      record(key);
      reply.ok(answer());
    };
  };
  auto nothing = [] { return std::string("null"); };
  for (const char* key : {"window.minimize", "window.close", "window.start_dragging"}) {
    ops[key] = simple(key, nothing);
  }
  // Shared by both toggle keys, so they flip the same flag while the log still tells them apart.
  auto toggle = [this] {
    {
      std::lock_guard lock(mutex_);
      maximized_ = !maximized_;
    }
    emit_("window-resized", "null");
    return std::string("null");
  };
  ops["window.toggle_maximize"] = simple("window.toggle_maximize", toggle);
  ops["window.internal_toggle_maximize"] = simple("window.internal_toggle_maximize", toggle);
  ops["window.is_maximized"] = simple("window.is_maximized", [this] {
    std::lock_guard lock(mutex_);
    return std::string(maximized_ ? "true" : "false");
  });
  ops["window.is_focused"] = simple("window.is_focused", [this] {
    std::lock_guard lock(mutex_);
    return std::string(focused_ ? "true" : "false");
  });
  auto dialog = [this](std::string key) {
    return [this, key](const json::Value& args, shell::Reply reply) {
      record(key);
      // Stays null when no answer is scripted, which the page sees as a cancelled dialog.
      json::Value answer = nullptr;
      {
        std::lock_guard lock(mutex_);
        dialogs_.push_back(args);
        if (!dialog_answers_.empty()) {
          // Answers are used up in the order they were scripted, whether an open or a save dialog
          // asks.
          answer = std::move(dialog_answers_.front());
          dialog_answers_.pop_front();
        }
      }
      reply.ok(json::to_json(answer));
    };
  };
  ops["dialog.open"] = dialog("dialog.open");
  ops["dialog.save"] = dialog("dialog.save");
  ops["opener.open_url"] = simple("opener.open_url", nothing);
  return ops;
}

}  // namespace quarn::ui_harness
