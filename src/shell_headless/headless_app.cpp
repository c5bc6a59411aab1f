/*
 * Runs an application without a display. A builder collects options, hooks and managed state in
 * one shared Parts, and the app built from it works through a task queue on the thread that calls
 * run(). Commands, closing and restart requests are posted to that queue from any thread and take
 * effect in the order they were posted. The handle records events, opened addresses and created
 * windows under its own mutex, so that they can be read back from other threads. Parts has no lock
 * of its own, so the builder's setters belong before run().
 */
#include "shell_headless/headless_app.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "shell/app_data_dir.h"

namespace quarn::shell_headless {

// Filled in by the builder and shared with the app and its handle, which keeps the context and
// state valid for as long as a task holds the handle.
struct HeadlessApp::Parts {
  HeadlessOptions options;
  std::vector<shell::PluginKind> plugins;
  shell::ManagedState state;
  shell::SetupHook setup;
  shell::CommandHandler handler;
  std::shared_ptr<const shell::AppContext> context;
};

// The queue the loop takes its work from. Shared with the handle, which queues the end of the loop
// on a restart request, possibly from a task that outlives the app object.
struct HeadlessApp::Loop {
  // Guards the queue and the quit flag. It is not recursive, so a task must run without it held:
  // the end task locks it again.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  bool quit = false;

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(task));
    }
    wake.notify_one();
  }
  void end() {
    // Ending is itself a task, so whatever was queued earlier still runs. With A, end, B in the
    // queue, A runs, then B is discarded by the clear.
    post([this] {
      std::lock_guard lock(mutex);
      quit = true;
      queue.clear();
    });
  }
};

// Shared with every command task, so it outlives the app object if a task does.
class HeadlessApp::Handle final : public shell::AppHandle {
 public:
  Handle(std::shared_ptr<const Parts> parts, std::function<void()> on_restart)
      : parts_(std::move(parts)), on_restart_(std::move(on_restart)) {}

  Result<std::filesystem::path> app_data_dir() const override {
    // A directory given in the options wins; otherwise it is derived from the application's
    // identifier.
    if (parts_->options.data_dir) return *parts_->options.data_dir;
    return shell::resolve_app_data_dir(parts_->context->identifier);
  }

  void emit(std::string_view event, std::string payload_json) override {
    RecordedEvent recorded{std::string(event), std::move(payload_json)};
    {
      std::lock_guard lock(mutex_);
      events_.push_back(recorded);
    }
    // Called outside the lock and on the emitting thread, so the callback may itself read events()
    // or emit again without deadlock.
    if (parts_->options.on_event) parts_->options.on_event(recorded);
  }

  Status open_url(std::string_view url) override {
    // The address is checked before the simulated failure is looked at, so a refused one gives the
    // check's own error. Only an address that passes both is recorded.
    if (Status allowed = shell::check_openable_url(url); !allowed) return allowed;
    std::lock_guard lock(mutex_);
    if (!open_failure_.empty()) return err(open_failure_);
    opened_.emplace_back(url);
    return {};
  }

  bool request_restart() override {
    // Without restart support the request leaves no trace: the flag stays unset and the loop goes
    // on.
    if (!parts_->options.restarts) return false;
    {
      std::lock_guard lock(mutex_);
      restart_ = true;
    }
    // The flag is set before the loop is told to end, so whoever sees run() return because of this
    // request also sees the restart.
    on_restart_();
    return true;
  }

  const shell::AppContext& context() const override { return *parts_->context; }
  const shell::ManagedState& managed_state() const override { return parts_->state; }

  // This and the other readers return copies, because another thread may add entries as soon as
  // the lock is released.
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // The text makes later open_url calls fail with it; setting an empty one lets them succeed
  // again.
  void set_open_failure(std::string text) {
    std::lock_guard lock(mutex_);
    open_failure_ = std::move(text);
  }
  bool restart() const {
    std::lock_guard lock(mutex_);
    return restart_;
  }
  void window_created(std::string label) {
    std::lock_guard lock(mutex_);
    windows_.push_back(std::move(label));
  }
  std::vector<std::string> windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
  }

 private:
  std::shared_ptr<const Parts> parts_;
  std::function<void()> on_restart_;
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::vector<std::string> opened_;
  std::vector<std::string> windows_;
  std::string open_failure_;
  bool restart_ = false;
};

HeadlessApp::HeadlessApp(std::shared_ptr<Parts> parts)
    : parts_(std::move(parts)), loop_(std::make_shared<Loop>()) {
  // The callback holds the loop and not the app, so a restart request from a task that outlives
  // the app still has a queue to post to.
  handle_ = std::make_shared<Handle>(parts_, [loop = loop_] { loop->end(); });
}

HeadlessApp::~HeadlessApp() = default;

int HeadlessApp::run() {
  // Windows are recorded before the setup hook runs, so the hook can count on them and they stay
  // listed even if it fails.
  for (const shell::WindowConfig& window : parts_->context->windows) {
    if (window.create_at_start) handle_->window_created(window.label);
  }
  if (parts_->setup) {
    // A failed setup ends the run before the driver or any queued task has started.
    if (Status status = parts_->setup(*handle_); !status) return 101;
  }
  if (parts_->options.driver) {
    // The driver may still be returning from close() when the loop has ended and this object is
    // gone; it keeps what it runs in alive itself.
    std::thread([this, parts = parts_, loop = loop_] { parts->options.driver(*this); }).detach();
  }
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(loop_->mutex);
      // The predicate covers work posted before the wait began as well as spurious wakeups.
      loop_->wake.wait(lock, [&] { return loop_->quit || !loop_->queue.empty(); });
      // An empty queue here means quit is set. A task that slipped in after the end task is still
      // run first.
      if (loop_->queue.empty()) break;
      task = std::move(loop_->queue.front());
      loop_->queue.pop_front();
    }
    task();
  }
  // Asked only after the loop has ended, so the status can depend on what the tasks did.
  return parts_->options.exit_status ? parts_->options.exit_status() : 0;
}

void HeadlessApp::post(std::function<void()> task) {
  std::shared_ptr<Loop> loop = loop_;  // the loop may end, and this object go, during the post
  loop->post(std::move(task));
}

void HeadlessApp::call(std::string name, shell::CommandArguments args, shell::Reply::Sink sink) {
  post([this, name = std::move(name), args = std::move(args), sink = std::move(sink)]() mutable {
    shell::CommandCall call{std::move(name), std::move(args), handle_,
                            shell::Reply(std::move(sink))};
    // A true result means that the handler has taken over the call and its reply. On false the
    // reply is used here, so a handler must leave it unanswered when it declines.
    if (parts_->handler && parts_->handler(call)) return;
    call.reply.error(shell::unknown_command_text(call.name));
  });
}

std::future<shell::Answer> HeadlessApp::invoke(std::string name, json::Value args) {
  // The promise is shared so that copies of the sink lead to the same future. It takes one answer
  // only; a second set_value would throw.
  auto promise = std::make_shared<std::promise<shell::Answer>>();
  std::future<shell::Answer> answer = promise->get_future();
  shell::Reply::Sink sink = [promise](shell::Answer a) { promise->set_value(std::move(a)); };
  // Arguments of the wrong kind are answered at once on the calling thread, without passing
  // through the queue. Null counts as no arguments and becomes an empty object below.
  if (!args.is_object() && !args.is_null()) {
    sink({false, std::string(shell::kArgumentsNotAnObject)});
    return answer;
  }
  call(std::move(name),
       shell::CommandArguments::of(args.is_null() ? json::Object() : std::move(args)),
       std::move(sink));
  // The loop has to run for the answer to arrive, so a task on the loop must not wait for this
  // future.
  return answer;
}

// Queued behind the calls already waiting, like a close event behind earlier page messages.
void HeadlessApp::close() {
  // Held locally for the same reason as in post().
  std::shared_ptr<Loop> loop = loop_;
  loop->end();
}

std::shared_ptr<shell::AppHandle> HeadlessApp::handle() const { return handle_; }
std::vector<RecordedEvent> HeadlessApp::events() const { return handle_->events(); }
std::vector<std::string> HeadlessApp::opened_urls() const { return handle_->opened(); }
void HeadlessApp::fail_open_url(std::string text) { handle_->set_open_failure(std::move(text)); }
bool HeadlessApp::restart_requested() const { return handle_->restart(); }
std::vector<std::string> HeadlessApp::created_windows() const { return handle_->windows(); }

HeadlessBuilder::HeadlessBuilder(HeadlessOptions options)
    : parts_(std::make_shared<HeadlessApp::Parts>()) {
  parts_->options = std::move(options);
}

HeadlessBuilder::~HeadlessBuilder() = default;

void HeadlessBuilder::register_plugin(shell::PluginKind kind) { parts_->plugins.push_back(kind); }
void HeadlessBuilder::set_setup(shell::SetupHook hook) { parts_->setup = std::move(hook); }
void HeadlessBuilder::set_command_handler(shell::CommandHandler handler) {
  parts_->handler = std::move(handler);
}
void HeadlessBuilder::manage_value(std::type_index type, std::shared_ptr<const void> value) {
  parts_->state.put(type, std::move(value));
}
const std::vector<shell::PluginKind>& HeadlessBuilder::plugins() const { return parts_->plugins; }

Result<std::unique_ptr<HeadlessApp>> HeadlessBuilder::build_headless(shell::AppContext context) {
  // A set context marks the builder as used, since a second app would share the same Parts. A
  // context refused for having no window does not set it, so building can be tried again.
  if (parts_->context) return err("the application was already built from this builder");
  if (context.windows.empty()) return err("the application context lists no window");
  parts_->context = std::make_shared<const shell::AppContext>(std::move(context));
  return std::make_unique<HeadlessApp>(parts_);
}

Result<std::unique_ptr<shell::App>> HeadlessBuilder::build(shell::AppContext context) {
  auto app = build_headless(std::move(context));
  if (!app) return err(std::move(app).error());
  // The error was passed on above, so a value is present, and ownership moves to the general App
  // pointer.
  return std::unique_ptr<shell::App>(std::move(app).value());
}

}  // namespace quarn::shell_headless
