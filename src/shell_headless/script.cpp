#include "shell_headless/script.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

#include "json/read.h"
#include "json/writer.h"
#include "shell/page_bridge.h"

namespace quarn::shell_headless {
namespace {

// The next command of a script; none at its end.
using NextCommand = std::function<std::optional<ScriptCommand>()>;

struct ScriptState {
  NextCommand next;
  std::ostream* out = nullptr;
  std::ostream* errors = nullptr;
  std::mutex mutex;
  std::condition_variable answered;
  bool answered_now = true;  // the command under way has been answered
  bool failed = false;       // an error line was written
  // Why lines could not be written (the first time); empty while every line went out. A caller
  // that reads the answers (`... > report.json && publish report.json`) must not take a run
  // whose answers are lost for a success.
  std::string lost;

  void write_line(std::string line) {
    std::lock_guard lock(mutex);
    line += '\n';
    errno = 0;
    *out << line << std::flush;
    if (out->good() || !lost.empty()) return;
    const int error = errno;
    lost = error == EBADF ? std::string("standard output is closed")
           : error != 0   ? std::string(std::strerror(error))
                          : std::string("the write failed");
  }
  void write_answer(const std::string& command, const shell::Answer& answer);
};

// Lines are written in ASCII, every other character of a JSON text as a \u escape: the same
// values for a JSON reader, and no name from a repository (a right-to-left override, a C1
// control) can act on the terminal that shows them.
void append_json_string(std::string& line, std::string_view text) {
  std::string json;
  json::append_string(json, text);
  shell::append_ascii_json(line, json);
}

bool is_plain_word(std::string_view word) {
  bool plain = !word.empty();
  for (unsigned char c : word) plain = plain && c > 0x20 && c < 0x7f && c != '"' && c != '\\';
  return plain;
}

// A command word as the line shows it: as given when it is printable ASCII without blanks and
// quotes, otherwise as a JSON string, so that no byte of it can break or forge a line.
void append_command_word(std::string& line, std::string_view command) {
  if (is_plain_word(command)) {
    line += command;
  } else {
    append_json_string(line, command);
  }
}

std::string answer_line(const std::string& command, const shell::Answer& answer) {
  std::string line = answer.ok ? "ok " : "error ";
  append_command_word(line, command);
  line += ' ';
  if (answer.ok) {
    shell::append_ascii_json(line, answer.text);
  } else {
    append_json_string(line, answer.text);
  }
  return line;
}

void ScriptState::write_answer(const std::string& command, const shell::Answer& answer) {
  if (!answer.ok) {
    std::lock_guard lock(mutex);
    failed = true;
  }
  write_line(answer_line(command, answer));
}

// One command after the other, each once the one before has been answered: a script reads as a
// sequence, so `clear_scans` then `list_scans` lists what the clear left, whichever thread of
// the program runs each command.
void drive(const std::shared_ptr<ScriptState>& state, HeadlessApp& app) {
  while (std::optional<ScriptCommand> command = state->next()) {
    if (command->name == "close") break;
    auto args = shell::CommandArguments::parse_object(command->args);
    if (!args) {
      const shell::ArgumentsError& error = args.error();
      state->write_answer(
          command->name,
          {false, error.not_json ? "arguments are not JSON: " + error.text : error.text});
      continue;
    }
    {
      std::lock_guard lock(state->mutex);
      state->answered_now = false;
    }
    app.call(command->name, std::move(args).value(),
             [state, name = command->name](shell::Answer answer) {
               state->write_answer(name, answer);
               std::lock_guard lock(state->mutex);
               state->answered_now = true;
               state->answered.notify_all();
             });
    std::unique_lock lock(state->mutex);
    state->answered.wait(lock, [&] { return state->answered_now; });
  }
  app.close();
}

HeadlessOptions options_for(NextCommand next, std::ostream& out, std::ostream& errors) {
  auto state = std::make_shared<ScriptState>();
  state->next = std::move(next);
  state->out = &out;
  state->errors = &errors;
  HeadlessOptions options;
  options.on_event = [state](const RecordedEvent& event) {
    std::string line = "event ";
    append_command_word(line, event.name);
    line += ' ';
    shell::append_ascii_json(line, event.payload);
    state->write_line(std::move(line));
  };
  options.driver = [state](HeadlessApp& app) { drive(state, app); };
  // A script's commands are not run again: an installed update runs from the next start.
  options.restarts = false;
  options.exit_status = [state] {
    std::lock_guard lock(state->mutex);
    if (!state->lost.empty()) {
      *state->errors << "quarn_trovik: the answers could not all be written to standard output ("
                     << state->lost << "), so they are lost\n"
                     << std::flush;
      return kScriptCommandFailed;
    }
    return state->failed ? kScriptCommandFailed : 0;
  };
  return options;
}

// One line of a script: none for a blank line or a comment.
std::optional<ScriptCommand> command_of_line(std::string_view line) {
  size_t start = line.find_first_not_of(" \t\r");
  if (start == std::string_view::npos || line[start] == '#') return std::nullopt;
  size_t end = line.find_first_of(" \t\r", start);
  if (end == std::string_view::npos) return ScriptCommand{std::string(line.substr(start)), ""};
  return ScriptCommand{std::string(line.substr(start, end - start)), std::string(line.substr(end))};
}

// A word as a sentence shows it: between backticks, or as a JSON string when it holds
// anything but printable ASCII, so that no byte of it acts on the terminal; a long one (a whole
// report) by its start.
std::string quoted_word(std::string_view word) {
  constexpr size_t kShown = 60;
  if (is_plain_word(word) && word.size() <= kShown) return "`" + std::string(word) + "`";
  std::string start(word.substr(0, kShown));
  if (word.size() > kShown) {
    while (!start.empty() && (static_cast<unsigned char>(start.back()) & 0xC0) == 0x80) {
      start.pop_back();
    }
    if (!start.empty() && static_cast<unsigned char>(start.back()) >= 0xC0) start.pop_back();
    start += "...";
  }
  std::string text;
  append_json_string(text, start);
  return text;
}

}  // namespace

HeadlessOptions script_options(std::shared_ptr<std::istream> in, std::ostream& out,
                               std::ostream& errors) {
  return options_for(
      [in = std::move(in)]() -> std::optional<ScriptCommand> {
        std::string line;
        while (std::getline(*in, line)) {
          if (auto command = command_of_line(line)) return command;
        }
        return std::nullopt;
      },
      out, errors);
}

HeadlessOptions script_options(std::vector<ScriptCommand> commands, std::ostream& out,
                               std::ostream& errors) {
  auto list = std::make_shared<std::vector<ScriptCommand>>(std::move(commands));
  return options_for(
      [list, at = size_t{0}]() mutable -> std::optional<ScriptCommand> {
        if (at == list->size()) return std::nullopt;
        return std::move((*list)[at++]);
      },
      out, errors);
}

Result<std::vector<ScriptCommand>> commands_from_words(
    const std::vector<std::string>& words,
    const std::function<bool(std::string_view)>& is_command) {
  std::vector<ScriptCommand> commands;
  bool after_command = false;  // the word before was a command word
  for (const std::string& word : words) {
    if (word == "close" || is_command(word)) {
      commands.push_back(ScriptCommand{word, ""});
      after_command = true;
      continue;
    }
    if (!after_command) return err(quoted_word(word) + " is not a command");
    const std::string& command = commands.back().name;
    bool blank = word.find_first_not_of(" \t\r\n") == std::string::npos;
    auto args = shell::CommandArguments::parse_object(word);
    if (blank || (!args && args.error().not_json)) {
      std::string why = blank ? std::string() : ": " + args.error().text;
      return err(quoted_word(word) + " is neither a command nor the arguments of `" + command +
                 "` (one JSON object)" + why);
    }
    if (!args) {
      return err("the arguments of `" + command + "` must be one JSON object, not " +
                 quoted_word(word));
    }
    commands.back().args = word;
    after_command = false;
  }
  return commands;
}

}  // namespace quarn::shell_headless
