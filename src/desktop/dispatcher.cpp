/*
 * Looks up a page call by name in one constant table and runs that row's body, either on the
 * calling thread or as a task of the runtime's workers. A body reads its arguments from the call,
 * hands the work to the history, repository, analysis, account or update functions, and returns an
 * answer text or an error text. Both paths end in run_and_answer, which turns that result into the
 * reply. The services sit behind one shared pointer, held by the handler and by the tasks it
 * spawns.
 */
#include "desktop/dispatcher.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "desktop/command_args.h"
#include "desktop/history_store.h"
#include "desktop/repo_commands.h"
#include "desktop/update_commands.h"
#include "report/json_report.h"

namespace quarn::desktop {
namespace {

using Body = Result<std::string> (*)(DesktopServices&, shell::CommandCall&);
using ListOf = std::optional<shell::ListLayout> (*)(std::string_view answer);

// One row of the table. With `synchronous` true the body runs inside the handler's call and blocks
// the caller until it returns, so work that is slow or may wait belongs in a row with false.
struct Command {
  std::string_view name;
  bool synchronous;
  Body body;
  // Where the elements of a long answer's list lie, for a command whose answer has one.
  ListOf list = nullptr;
};

// A stored report goes out as written: its files are the list.
std::optional<shell::ListLayout> report_files(std::string_view answer) {
  // The layout is worked out from the answer's text; where no file list is found, the answer goes
  // out without one.
  auto files = report::written_files(answer);
  if (!files) return std::nullopt;
  return shell::ListLayout{std::move(files->starts), files->end, std::move(files->details)};
}

// For commands with no value to return: success becomes the JSON text null, and a failure keeps
// its own text.
Result<std::string> null_on_success(Status status) {
  if (!status) return err(std::move(status).error());
  return std::string("null");
}

// Each body takes its arguments first, in the order of its table row, and stops at the first
// that cannot be read.

Result<std::string> run_is_git_repo(DesktopServices&, shell::CommandCall& call) {
  auto path = CommandArgs(call.name, call.args).text("path");
  if (!path) return err(std::move(path).error());
  return std::string(is_git_repo(*path) ? "true" : "false");
}

Result<std::string> run_list_scans(DesktopServices&, shell::CommandCall& call) {
  auto entries = read_index(*call.app);
  if (!entries) return err(std::move(entries).error());
  return report::scan_entries_to_json(*entries);
}

Result<std::string> run_load_scan(DesktopServices&, shell::CommandCall& call) {
  auto id = CommandArgs(call.name, call.args).text("id");
  if (!id) return err(std::move(id).error());
  return load_scan_json(*call.app, *id);
}

Result<std::string> run_delete_scan(DesktopServices&, shell::CommandCall& call) {
  auto id = CommandArgs(call.name, call.args).text("id");
  if (!id) return err(std::move(id).error());
  return null_on_success(delete_scan(*call.app, *id));
}

Result<std::string> run_clear_scans(DesktopServices&, shell::CommandCall& call) {
  return null_on_success(clear_scans(*call.app));
}

Result<std::string> run_save_markdown_report(DesktopServices&, shell::CommandCall& call) {
  CommandArgs args(call.name, call.args);
  // The report is read before the path, so a call that lacks both gets the error about "report".
  auto report = args.report("report");
  if (!report) return err(std::move(report).error());
  auto path = args.text("path");
  if (!path) return err(std::move(path).error());
  return null_on_success(save_markdown_report(*report, *path));
}

Result<std::string> run_analyze_repo(DesktopServices& s, shell::CommandCall& call) {
  CommandArgs args(call.name, call.args);
  auto path = args.text("path");
  if (!path) return err(std::move(path).error());
  auto options = args.options("options");
  if (!options) return err(std::move(options).error());
  // The handle goes in as the shared pointer itself, because the blocking job captures it and must
  // keep it alive; the account bodies pass a plain reference.
  return analyze_repo(*s.runtime, s.jobs, *s.account, call.app, *path, *options);
}

Result<std::string> run_analyze_structure(DesktopServices& s, shell::CommandCall& call) {
  CommandArgs args(call.name, call.args);
  auto repo_path = args.text("repoPath");
  if (!repo_path) return err(std::move(repo_path).error());
  auto file = args.text("file");
  if (!file) return err(std::move(file).error());
  return analyze_structure(*s.runtime, s.jobs, *repo_path, *file);
}

Result<std::string> run_auth_status(DesktopServices& s, shell::CommandCall&) {
  return s.account->auth_status();
}

Result<std::string> run_auth_begin_login(DesktopServices& s, shell::CommandCall& call) {
  return s.account->auth_begin_login(*call.app);
}

Result<std::string> run_auth_poll(DesktopServices& s, shell::CommandCall& call) {
  auto state = CommandArgs(call.name, call.args).text("state");
  if (!state) return err(std::move(state).error());
  return s.account->auth_poll(*call.app, *state);
}

Result<std::string> run_auth_current_user(DesktopServices& s, shell::CommandCall& call) {
  return s.account->auth_current_user(*call.app);
}

Result<std::string> run_auth_logout(DesktopServices& s, shell::CommandCall& call) {
  return s.account->auth_logout(*call.app);
}

Result<std::string> run_sync_scans(DesktopServices& s, shell::CommandCall& call) {
  return s.account->sync_scans(*call.app);
}

Result<std::string> run_check_for_update(DesktopServices& s, shell::CommandCall& call) {
  return check_for_update(*call.app, s.updates);
}

Result<std::string> run_install_update(DesktopServices& s, shell::CommandCall& call) {
  auto installed = install_update(*call.app, s.updates);
  if (!installed) return err(std::move(installed).error());
  // An update that takes effect at the next start is an ordinary success, and the page gets its
  // null at once.
  if (*installed == Installed::next_start) return std::string("null");
  // The program is restarting: the page's call stays pending until it ends.
  call.reply.withhold();
  return std::string();
}

// The array's size follows from its rows, and command_names lists them in this order. A new row
// must also fit the name lengths below.
constexpr std::array kCommands{
    Command{"is_git_repo", true, run_is_git_repo},
    Command{"list_scans", true, run_list_scans},
    Command{"load_scan", true, run_load_scan, report_files},
    // Off the window's thread: they may wait for another process's change of the history.
    Command{"delete_scan", false, run_delete_scan},
    Command{"clear_scans", false, run_clear_scans},
    Command{"save_markdown_report", true, run_save_markdown_report},
    Command{"analyze_repo", false, run_analyze_repo},
    Command{"analyze_structure", false, run_analyze_structure},
    Command{"auth_status", false, run_auth_status},
    Command{"auth_begin_login", false, run_auth_begin_login},
    Command{"auth_poll", false, run_auth_poll},
    Command{"auth_current_user", false, run_auth_current_user},
    Command{"auth_logout", false, run_auth_logout},
    Command{"sync_scans", false, run_sync_scans},
    Command{"check_for_update", false, run_check_for_update},
    Command{"install_update", false, run_install_update},
};

// These bounds must enclose the names in the table. A row whose name has 21 characters would be
// listed by command_names, yet find_command would return null for it until kLongestName grows.
constexpr size_t kShortestName = 9;  // load_scan, auth_poll
constexpr size_t kLongestName = 20;  // save_markdown_report

// Exact, case-sensitive, whole-name match.
const Command* find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const Command& command : kCommands) {
    if (command.name.size() == name.size() && command.name == name) return &command;
  }
  return nullptr;
}

// A body that throws (out of memory, say) still answers, so the page's call does not hang.
void run_and_answer(const Command& command, DesktopServices& services, shell::CommandCall& call) {
  // Starts as an error so that there is a result to assign to; the body's return or the handler
  // below replaces it.
  Result<std::string> result = err(std::string());
  try {
    result = command.body(services, call);
  } catch (const std::exception& e) {
    result = err(std::string(command.name) + " failed: " + e.what());
  }
  shell::Reply& reply = call.reply;
  // A body may settle the reply itself; its returned text is then dropped, so that no second
  // answer is sent.
  if (reply.answered()) return;
  if (result) {
    shell::Answer answer{true, std::move(result).value()};
    // The text is moved into the answer first and the layout taken from it there, before send
    // takes both. Rows without a list function skip this step.
    if (command.list) answer.list = command.list(answer.text);
    reply.send(std::move(answer));
  } else {
    reply.error(std::move(result).error());
  }
}

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const Command& command : kCommands) names.push_back(command.name);
  return names;
}

shell::CommandHandler make_dispatcher(DesktopServices services) {
  // Shared, since a task may still be running when the handler that spawned it is gone.
  auto shared = std::make_shared<DesktopServices>(std::move(services));
  return [shared](shell::CommandCall& call) {
    const Command* command = find_command(call.name);
    // False tells the caller that the name is not in the table; the call has not been touched and
    // can still be handled elsewhere.
    if (command == nullptr) return false;
    if (command->synchronous) {
      run_and_answer(*command, *shared, call);
      return true;
    }
    // The task takes the whole call; its arguments are read when it starts.
    auto task_call = std::make_shared<shell::CommandCall>(std::move(call));
    // `command` can be captured as a bare pointer because it points into the constant table, which
    // lasts as long as the program. The call is held through a shared pointer, so the lambda can
    // be copied even if the call cannot.
    shared->runtime->workers.spawn(
        [shared, command, task_call] { run_and_answer(*command, *shared, *task_call); });
    // True means that the command was found, not that it has finished or succeeded; the outcome
    // travels through the reply.
    return true;
  };
}

}  // namespace quarn::desktop
