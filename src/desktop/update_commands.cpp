/*
 * Answers the page's two update commands, checking the feed and installing what it offers. Both
 * first look at the managed UpdaterConfigured flag, then let build_updater make an Updater from
 * the context's settings and the program file to replace, and then ask the feed. They differ in
 * how failures come back: check_for_update folds them into the status JSON, while install_update
 * returns them as error text. No offer is carried from one call to the next, so an install may
 * fetch a newer version than the page last showed.
 */
#include "desktop/update_commands.h"

#include "common/visible_text.h"
#include "report/command_records.h"
#include "shell_updater/program_file.h"
#include "shell_updater/updater.h"

namespace quarn::desktop {
namespace {

// State that was never registered counts the same as a false flag.
bool updater_configured(const shell::AppHandle& app) {
  const UpdaterConfigured* configured = app.managed<UpdaterConfigured>();
  return configured != nullptr && configured->value;
}

Result<shell_updater::Updater> build_updater(const shell::AppHandle& app,
                                             const UpdateSetup& setup) {
  const auto& plugins = app.context().plugins;
  auto settings = plugins.find("updater");
  if (settings == plugins.end()) {
    return err(std::string("the application context holds no updater settings"));
  }
  shell_updater::Installation installation;
  installation.current_version = app.context().package.version;
  if (setup.program_file) {
    installation.program_file = *setup.program_file;
  } else {
    // The running program's path is looked up only when the setup names no file, so a failing
    // lookup cannot disturb a setup that does.
    auto own = shell_updater::running_program_file();
    if (!own) return err(std::move(own).error());
    installation.program_file = std::move(own).value();
  }
  return shell_updater::Updater::build(settings->second, std::move(installation),
                                       setup.download_limits);
}

void print_line(const UpdateSetup& setup, const std::string& line) {
  *setup.diagnostics << line + "\n" << std::flush;
}

}  // namespace

Result<std::string> check_for_update(const shell::AppHandle& app, const UpdateSetup& setup) {
  report::UpdateStatus status;
  status.current_version = app.context().package.version.text();
  status.configured = false;
  if (!updater_configured(app)) return report::update_status_to_json(status);

  auto updater = build_updater(app, setup);
  if (!updater) {
    print_line(setup, "updater unavailable: " + updater.error());
    status.error = "The updater is unavailable: " + updater.error();
    return report::update_status_to_json(status);
  }
  // Set only once the updater could be built: settings that fail to build report configured as
  // false with an error, a feed that fails reports true with an error.
  status.configured = true;
  auto offered = updater->check();
  // Two layers: the outer one says whether the check succeeded, the inner one whether there is an
  // offer. Success without an offer leaves both version and error unset.
  if (!offered) {
    // The reason may quote the feed's answer (a status line, a redirect's address).
    const std::string why = visible_plain_text(offered.error());
    print_line(setup, "update check failed: " + why);
    status.error = "Could not reach the update server: " + why;
  } else if (*offered) {
    status.available = (*offered)->version;
    status.notes = (*offered)->notes;
  }
  return report::update_status_to_json(status);
}

Result<Installed> install_update(shell::AppHandle& app, const UpdateSetup& setup) {
  if (!updater_configured(app)) return err("This build has no updater configured.");
  auto updater = build_updater(app, setup);
  if (!updater) return err("This build has no updater configured: " + updater.error());
  auto offered = updater->check();
  if (!offered)
    return err("Could not reach the update server: " + visible_plain_text(offered.error()));
  if (!*offered) return err("There is no update to install.");
  if (Status installed = updater->download_and_install(**offered); !installed) {
    return err("The update could not be installed: " + visible_plain_text(installed.error()));
  }
  // The restart is requested only after the install succeeded, since it is the new file that has
  // to start.
  if (app.request_restart()) return Installed::restarting;
  print_line(setup, "installed quarn_trovik " + (*offered)->version + " as '" +
                        updater->program_file().string() + "'; the next start runs it");
  return Installed::next_start;
}

}  // namespace quarn::desktop
