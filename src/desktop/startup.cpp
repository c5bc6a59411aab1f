/*
 * Creates the application context on a large-stack thread, then configures a builder from it and
 * runs the built application. The context comes back through an optional that stays empty when
 * creation throws. One check for an updater entry decides both the plug-in and the managed flag,
 * so the two agree.
 */
#include "desktop/startup.h"

#include <exception>
#include <filesystem>
#include <optional>

#include "common/files.h"
#include "desktop/large_stack_thread.h"
#include "desktop/update_commands.h"

namespace quarn::desktop {

bool has_updater_entry(const shell::AppContext& context) {
  return context.plugins.find("updater") != context.plugins.end();
}

Status setup_app(shell::AppHandle& app, AccountCommands& account) {
  // A data folder made by an earlier version may be open to other users; everything in it is
  // made for this user alone.
  if (auto data = app.app_data_dir(); data && std::filesystem::is_directory(*data)) {
    (void)make_private_dirs(*data);
  }
  account.ensure_local_server(app);
  return {};
}

int start(StartupParts parts, std::ostream& errors) {
  std::optional<shell::AppContext> context;
  Status thread = run_on_thread_with_stack(kContextThreadStack, [&] {
    // An exception leaving a thread's function would end the process, so it is reported here and
    // shows afterwards as an empty `context`.
    try {
      context = parts.create_context();
    } catch (const std::exception& e) {
      errors << e.what() << '\n';
    } catch (...) {
      errors << "unknown failure\n";
    }
  });
  if (!thread) {
    errors << "unable to create thread with 8MiB stack: " << thread.error() << '\n';
    return kExitFailure;
  }
  if (!context) {
    errors << "the generated application context failed during its creation\n";
    return kExitFailure;
  }

  // Taken before build() below is handed the context by move.
  bool updater = has_updater_entry(*context);
  std::unique_ptr<shell::AppBuilder> builder = parts.create_builder();
  builder->register_plugin(shell::PluginKind::opener);
  builder->register_plugin(shell::PluginKind::dialog);
  if (updater) builder->register_plugin(shell::PluginKind::updater);
  builder->manage(UpdaterConfigured{updater});
  builder->set_setup([account = parts.services.account](shell::AppHandle& app) {
    return setup_app(app, *account);
  });
  // Moves the services away, so the setup hook above has to capture its own `account` first.
  builder->set_command_handler(make_dispatcher(std::move(parts.services)));

  auto app = builder->build(std::move(*context));
  if (!app) {
    errors << "error while running the application: " << app.error() << '\n';
    return kExitFailure;
  }
  return (*app)->run();
}

}  // namespace quarn::desktop
