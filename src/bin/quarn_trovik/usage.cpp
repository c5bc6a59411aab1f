/*
 * Builds the fixed texts the program can print about itself and hands them back as values; nothing
 * here writes to a stream or keeps state, so the functions can be called in any order. The short
 * usage is the shared head: the full help starts with a copy of it and appends one long literal,
 * so a change to the usage lines shows in both. Only the version comes from elsewhere, from the
 * application context's constant.
 */
#include "bin/quarn_trovik/usage.h"

#include "context/application_context.h"

namespace quarn::trovik_main {

// The view points at a string literal, whose storage lasts as long as the program, so callers may
// keep it without copying. Returning a view of a locally built std::string instead would leave it
// dangling as soon as the function ended.
std::string_view short_usage() {
  // The three literals are joined by the compiler into one text. The seven leading spaces of the
  // second and third match the width of "usage: ", which keeps the program names in one column.
  // The text ends in a line break, and help_text() relies on that when it appends.
  return "usage: quarn_trovik                                  opens the window\n"
         "       quarn_trovik --headless [COMMAND [ARGS_JSON]]...\n"
         "       quarn_trovik --help | --version\n";
}

// The first literal is made a std::string so that each + that follows joins text rather than
// working on character pointers. The line break is part of the result, so a caller prints it as it
// is, without adding one.
std::string version_line() { return std::string("quarn_trovik ") + app_context::kVersion + "\n"; }

// Builds a new string at each call. The commands, defaults and exit statuses in it are plain
// prose, tied to no constant or table: when a default such as topN's 100 or a command's arguments
// change in the program, this text has to be edited by hand, or the help tells users something
// else.
std::string help_text() {
  // The copy is spelled out because a string_view does not turn into a std::string implicitly; it
  // also gives the function a buffer of its own to append to.
  std::string text(short_usage());
  text += R"(
Quarn Trovik finds the riskiest files of a project from its Git history.

Without arguments the program opens its window (it needs a display). With --headless it answers
the window's commands without a window: each COMMAND word may be followed by one word holding its
arguments as one JSON object (quote it for the shell; line breaks in it are JSON white space).
The words are read whole before anything runs: a word that is neither a command nor one JSON
object after a command (null included) refuses the whole line. Without words, commands are read
from standard input, one per line ("COMMAND {...}", the arguments on the command's line); a line
whose arguments are not one JSON object is answered with an error and runs nothing. Every event
and answer is one line on standard output, in ASCII (other characters as \u escapes):
  event NAME PAYLOAD_JSON      ok COMMAND ANSWER_JSON      error COMMAND "TEXT"
Commands run one after another in the order given, each once the one before has been answered;
the program ends after the last. Exit status:
  0    every command answered ok
  1    at least one command answered with an error line, or the lines could not all be
       written (a full disk, a closed standard output; said on standard error)
  2    the command line cannot be read (nothing was run)
  101  the program could not start (it needs about 500 MiB of address space), or a failure
       stopped it; said on standard error

Commands and their arguments:
  is_git_repo           {"path": FOLDER}               true when FOLDER is a Git repository
  analyze_repo          {"path": FOLDER, "options": OPTIONS}
                                                       analyses the history, saves the scan
                                                       in the history and answers the report;
                                                       signed in, uploads the scan first (the
                                                       event scan-upload says how that went);
                                                       options that leave no commit are an
                                                       error and store nothing
  analyze_structure     {"repoPath": FOLDER, "file": PATH}
                                                       how one file's parts change together
  list_scans            {}                             the scan history, newest first
  load_scan             {"id": ID}                     one stored report
  delete_scan           {"id": ID}                     removes one scan from the history
  clear_scans           {}                             removes every scan from the history
  save_markdown_report  {"report": REPORT, "path": FILE}
                                                       writes a report as Markdown
  auth_status           {}                             whether the account service answers
  auth_begin_login      {}                             starts a sign-in; answers the page to
                                                       open in a browser and its state
  auth_poll             {"state": STATE}               the signed-in user once the browser
                                                       has approved the sign-in, else null
  auth_current_user     {}                             the signed-in user, or null
  auth_logout           {}                             signs out
  sync_scans            {}                             uploads stored scans the service lacks;
                                                       an error says why some did not get there
                                                       (refused, or put off even once)
  check_for_update      {}                             asks the update feed for a newer version;
                                                       its error says why a check failed
  install_update        {}                             installs it; says on standard error
                                                       what was installed: the next start
                                                       runs it

OPTIONS of analyze_repo (one JSON object; every member may be left out; any other key, a list
or a value of another kind is refused):
  maxCommits         read at most this many commits, newest first    (default: all)
  sinceDays          skip commits older than this many days          (default: no limit)
  maxFilesPerCommit  commits touching more files count no pairs of
                     files changed together                          (default: 40)
  detectConflicts    test merges for conflicts                       (default: true)
  topN               files in the report                             (default: 100)
  minChanges         changes a file needs to be scored               (default: 2)
  codeOnly           score code files only                           (default: true)

Example:
  quarn_trovik --headless analyze_repo '{"path": "/src/project", "options": {"topN": 20}}'

Files and variables:
  data (scan history, session, quarn-server.log)   $XDG_DATA_HOME/com.quarn.trovik, else
                                                   ~/.local/share/com.quarn.trovik
  auth.json                                        $QUARN_CONFIG, else the first set of
                                                   $APPDATA, $XDG_CONFIG_HOME, $HOME
                                                   followed by /com.quarn.trovik/auth.json
  QUARN_SERVER_URL          the account service's address (else serverUrl of auth.json)
  QUARN_LOCAL_SERVER_PORT   the port of a local account server (default 8465)
)";
  return text;
}

}  // namespace quarn::trovik_main
