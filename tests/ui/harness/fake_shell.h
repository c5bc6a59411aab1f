#pragma once
// The shell's own operations as the harness offers them: a window that only keeps its state
// (maximised, focused) and a log of what the page asked for, and file dialogs that answer what
// the test scripted.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "json/value.h"
#include "shell/page_bridge.h"

namespace quarn::ui_harness {

class FakeShell {
 public:
  // `emit` pushes a shell event (the window's resize and focus events) to the page.
  explicit FakeShell(std::function<void(std::string name, std::string payload)> emit);

  shell::ShellOperations operations();

  // The next dialog answers this value (a path, or null for a cancelled dialog).
  void script_dialog(json::Value answer);
  void set_focused(bool focused);
  // {"operations": [...keys in call order...], "dialogs": [...arguments of each dialog...]}
  std::string log() const;

 private:
  void record(const std::string& key);

  std::function<void(std::string, std::string)> emit_;
  mutable std::mutex mutex_;
  bool maximized_ = false;
  bool focused_ = true;
  std::deque<json::Value> dialog_answers_;
  std::vector<std::string> operations_;
  json::Value::Array dialogs_;
};

}  // namespace quarn::ui_harness
