#include "shell_gtk/gtk_app.h"

#include <iostream>
#include <thread>
#include <utility>

#include "shell/app_data_dir.h"
#include "shell_gtk/shell_state.h"
#include "shell_updater/program_file.h"

namespace quarn::shell_gtk {
namespace detail {

void on_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

// Shared with every command task, which may outlive the window; it reaches the shell only on
// the main loop and only while the shell is there.
class Handle final : public shell::AppHandle {
 public:
  explicit Handle(const std::shared_ptr<Shell>& shell)
      : shell_(shell), context_(shell->context), state_(shell->state) {}

  Result<std::filesystem::path> app_data_dir() const override {
    return shell::resolve_app_data_dir(context_->identifier);
  }

  void emit(std::string_view event, std::string payload_json) override {
    on_main([weak = shell_, name = std::string(event), payload = std::move(payload_json)] {
      if (auto shell = weak.lock()) push_event(*shell, name, payload);
    });
  }

  Status open_url(std::string_view url) override {
    if (Status allowed = shell::check_openable_url(url); !allowed) return allowed;
    return launch_uri(std::string(url));
  }

  bool request_restart() override {
    if (auto shell = shell_.lock()) shell->restart = true;
    on_main([] {
      if (gtk_main_level() > 0) gtk_main_quit();
    });
    return true;
  }

  const shell::AppContext& context() const override { return *context_; }
  const shell::ManagedState& managed_state() const override { return *state_; }

 private:
  std::weak_ptr<Shell> shell_;
  std::shared_ptr<const shell::AppContext> context_;
  std::shared_ptr<const shell::ManagedState> state_;
};

// The program's commands run on the main loop, as the page's messages arrive there, but none
// before the setup hook has returned: until then they wait in their order.
void dispatch(const std::shared_ptr<Shell>& shell, std::string name, shell::CommandArguments args,
              shell::Reply reply) {
  auto call = std::make_shared<shell::CommandCall>(
      shell::CommandCall{std::move(name), std::move(args), shell->handle, std::move(reply)});
  auto run = [shell, call] {
    if (shell->handler && shell->handler(*call)) return;
    call->reply.error(shell::unknown_command_text(call->name));
  };
  if (shell->setup_returned) {
    run();
  } else {
    shell->held_commands.push_back(std::move(run));
  }
}

void setup_has_returned(Shell& shell, const Status& status) {
  if (!status) {
    std::cerr << "the setup failed: " << status.error() << '\n';
    shell.exit_code = 101;
    gtk_main_quit();
    return;
  }
  shell.setup_returned = true;
  std::vector<std::function<void()>> held = std::move(shell.held_commands);
  shell.held_commands.clear();
  for (auto& command : held) command();
}

// The setup hook may take seconds (the local account server start waits for the server): it
// runs on a thread of its own, so that the loop meanwhile shows the page and serves the window,
// while the page's commands wait for it (see `dispatch`).
void start_setup(const std::shared_ptr<Shell>& shell) {
  if (!shell->setup) {
    setup_has_returned(*shell, {});
    return;
  }
  std::thread([shell] {
    Status status = shell->setup(*shell->handle);
    on_main([shell, status = std::move(status)] { setup_has_returned(*shell, status); });
  }).detach();
}

bool registered(const Shell& shell, shell::PluginKind kind) {
  for (shell::PluginKind k : shell.plugins) {
    if (k == kind) return true;
  }
  return false;
}

// The window's own operations always; the dialogs and the opener when their plug-ins are there.
shell::ShellOperations all_operations(const std::shared_ptr<Shell>& shell) {
  shell::ShellOperations operations = window_operations(shell);
  if (registered(*shell, shell::PluginKind::dialog)) operations.merge(dialog_operations(shell));
  if (registered(*shell, shell::PluginKind::opener)) operations.merge(opener_operations());
  return operations;
}

}  // namespace
}  // namespace detail

using detail::Shell;

GtkApp::GtkApp(std::shared_ptr<Shell> shell) : shell_(std::move(shell)) {}
GtkApp::~GtkApp() = default;

int GtkApp::run() {
  std::weak_ptr<Shell> weak = shell_;
  shell_->bridge = std::make_unique<shell::PageBridge>(
      shell_->context->permissions,
      [weak](std::string name, shell::CommandArguments args, shell::Reply reply) {
        if (auto shell = weak.lock()) {
          detail::dispatch(shell, std::move(name), std::move(args), std::move(reply));
        }
      },
      detail::all_operations(shell_));

  if (Status opened = detail::open_main_window(shell_); !opened) {
    std::cerr << "could not open the window: " << opened.error() << '\n';
    return 101;
  }
  // The setup hook starts once the window exists and the loop runs.
  g_idle_add(
      [](gpointer data) -> gboolean {
        detail::start_setup(static_cast<Shell*>(data)->self.lock());
        return G_SOURCE_REMOVE;
      },
      shell_.get());
  gtk_main();

  if (shell_->restart) {
    // An update has replaced the program's file: the new program starts in place of this one.
    Status restarted = shell_updater::reexec_running_program();
    std::cerr << "could not restart the program: " << restarted.error() << '\n';
    return 101;
  }
  return shell_->exit_code;
}

GtkAppBuilder::GtkAppBuilder() : shell_(std::make_shared<Shell>()) { shell_->self = shell_; }
GtkAppBuilder::~GtkAppBuilder() = default;

void GtkAppBuilder::register_plugin(shell::PluginKind kind) { shell_->plugins.push_back(kind); }
void GtkAppBuilder::set_setup(shell::SetupHook hook) { shell_->setup = std::move(hook); }
void GtkAppBuilder::set_command_handler(shell::CommandHandler handler) {
  shell_->handler = std::move(handler);
}
void GtkAppBuilder::manage_value(std::type_index type, std::shared_ptr<const void> value) {
  shell_->state->put(type, std::move(value));
}

Result<std::unique_ptr<shell::App>> GtkAppBuilder::build(shell::AppContext context) {
  if (shell_->context) return err("the application was already built from this builder");
  if (context.windows.empty()) return err("the application context lists no window");
  if (!gtk_init_check(nullptr, nullptr)) {
    return err(
        "there is no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set or "
        "cannot be reached); use --headless to run commands without a window");
  }
  shell_->context = std::make_shared<const shell::AppContext>(std::move(context));
  shell_->handle = std::make_shared<detail::Handle>(shell_);
  return std::unique_ptr<shell::App>(std::make_unique<GtkApp>(shell_));
}

}  // namespace quarn::shell_gtk
