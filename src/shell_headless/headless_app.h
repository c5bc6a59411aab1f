#pragma once
// The shell without a window, for tests and scripts: the data folder can be injected, events are
// recorded, answers go to callbacks, and the "event loop" is a queue of calls run on the thread
// that called run(), one at a time, as the real loop runs them on the main thread.
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/builder.h"

namespace quarn::shell_headless {

struct RecordedEvent {
  std::string name;
  std::string payload;  // JSON text

  bool operator==(const RecordedEvent&) const = default;
};

class HeadlessApp;

struct HeadlessOptions {
  // The application-data folder; when not given it is resolved from the context's identifier.
  std::optional<std::filesystem::path> data_dir;
  // Also told of every event, on the emitting thread.
  std::function<void(const RecordedEvent&)> on_event;
  // Started on a thread of its own once the setup hook has returned; it may call and close the
  // app. The thread is not joined: the loop ends when the app is closed.
  std::function<void(HeadlessApp&)> driver;
  // Whether a restart request ends the loop (the program would start anew); without, the request
  // is refused and the loop goes on.
  bool restarts = true;
  // Asked once the loop has ended: what run() returns (0 when not given).
  std::function<int()> exit_status;
};

class HeadlessApp final : public shell::App {
 public:
  struct Parts;  // what the builder collected
  explicit HeadlessApp(std::shared_ptr<Parts> parts);
  ~HeadlessApp() override;

  int run() override;

  // Queues a command call; `sink` receives its one answer, on whichever thread gives it.
  void call(std::string name, shell::CommandArguments args, shell::Reply::Sink sink);
  // The same with arguments made in the program: an object, or null for none; any other value is
  // answered as the page's bridge answers it.
  std::future<shell::Answer> invoke(std::string name, json::Value args);
  // Ends the loop once the calls queued before it have been dispatched ("the window closes").
  void close();

  std::shared_ptr<shell::AppHandle> handle() const;
  std::vector<RecordedEvent> events() const;
  std::vector<std::string> opened_urls() const;
  // Makes the next open_url calls fail with `text` (empty: succeed again).
  void fail_open_url(std::string text);
  // Whether a restart was requested and accepted.
  bool restart_requested() const;
  // Window labels in the order they were created.
  std::vector<std::string> created_windows() const;

 private:
  class Handle;
  struct Loop;
  void post(std::function<void()> task);

  std::shared_ptr<Parts> parts_;
  std::shared_ptr<Loop> loop_;
  std::shared_ptr<Handle> handle_;
};

class HeadlessBuilder final : public shell::AppBuilder {
 public:
  explicit HeadlessBuilder(HeadlessOptions options = {});
  ~HeadlessBuilder() override;

  void register_plugin(shell::PluginKind kind) override;
  void set_setup(shell::SetupHook hook) override;
  void set_command_handler(shell::CommandHandler handler) override;
  Result<std::unique_ptr<shell::App>> build(shell::AppContext context) override;
  // The same, typed, for tests that drive the app.
  Result<std::unique_ptr<HeadlessApp>> build_headless(shell::AppContext context);

  const std::vector<shell::PluginKind>& plugins() const;

 protected:
  void manage_value(std::type_index type, std::shared_ptr<const void> value) override;

 private:
  std::shared_ptr<HeadlessApp::Parts> parts_;
};

}  // namespace quarn::shell_headless
