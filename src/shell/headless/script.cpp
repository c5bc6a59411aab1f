#include "shell/headless/script.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "json/read.h"
#include "json/writer.h"

namespace quarn::shell {
namespace {

// The next command of a script; none at its end.
using NextCommand = std::function<std::optional<ScriptCommand>()>;

struct ScriptState {
  NextCommand next;
  std::ostream* out = nullptr;
  std::mutex mutex;
  std::condition_variable answered;
  size_t pending = 0;

  void write_line(std::string line) {
    std::lock_guard lock(mutex);
    line += '\n';
    *out << line << std::flush;
  }
};

// A command word as the line shows it: as given when it is printable ASCII without blanks and
// quotes, otherwise as a JSON string, so that no byte of it can break or forge a line.
void append_command_word(std::string& line, std::string_view command) {
  bool plain = !command.empty();
  for (unsigned char c : command) plain = plain && c > 0x20 && c < 0x7f && c != '"' && c != '\\';
  if (plain) {
    line += command;
  } else {
    json::append_string(line, command);
  }
}

std::string answer_line(const std::string& command, const Answer& answer) {
  std::string line = answer.ok ? "ok " : "error ";
  append_command_word(line, command);
  line += ' ';
  if (answer.ok) {
    line += answer.text;
  } else {
    json::append_string(line, answer.text);
  }
  return line;
}

void drive(const std::shared_ptr<ScriptState>& state, HeadlessApp& app) {
  while (std::optional<ScriptCommand> command = state->next()) {
    if (command->name == "close") {
      app.close();
      return;
    }
    auto args = CommandArguments::parse_object(command->args);
    if (!args) {
      const ArgumentsError& error = args.error();
      state->write_line(answer_line(
          command->name,
          {false, error.not_json ? "arguments are not JSON: " + error.text : error.text}));
      continue;
    }
    {
      std::lock_guard lock(state->mutex);
      ++state->pending;
    }
    app.call(command->name, std::move(args).value(), [state, name = command->name](Answer answer) {
      state->write_line(answer_line(name, answer));
      std::lock_guard lock(state->mutex);
      --state->pending;
      state->answered.notify_all();
    });
  }
  std::unique_lock lock(state->mutex);
  state->answered.wait(lock, [&] { return state->pending == 0; });
  app.close();
}

HeadlessOptions options_for(NextCommand next, std::ostream& out) {
  auto state = std::make_shared<ScriptState>();
  state->next = std::move(next);
  state->out = &out;
  HeadlessOptions options;
  options.on_event = [state](const RecordedEvent& event) {
    state->write_line("event " + event.name + " " + event.payload);
  };
  options.driver = [state](HeadlessApp& app) { drive(state, app); };
  // A script's commands are not run again: an installed update runs from the next start.
  options.restarts = false;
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

// Whether a word after a command word is meant as its arguments. Command names are never JSON.
bool looks_like_arguments(std::string_view word) {
  size_t start = word.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  if (std::string_view("{[\"-0123456789").find(word[start]) != std::string_view::npos) return true;
  return json::parse(word).ok();
}

}  // namespace

HeadlessOptions script_options(std::shared_ptr<std::istream> in, std::ostream& out) {
  return options_for(
      [in = std::move(in)]() -> std::optional<ScriptCommand> {
        std::string line;
        while (std::getline(*in, line)) {
          if (auto command = command_of_line(line)) return command;
        }
        return std::nullopt;
      },
      out);
}

HeadlessOptions script_options(std::vector<ScriptCommand> commands, std::ostream& out) {
  auto list = std::make_shared<std::vector<ScriptCommand>>(std::move(commands));
  return options_for(
      [list, at = size_t{0}]() mutable -> std::optional<ScriptCommand> {
        if (at == list->size()) return std::nullopt;
        return std::move((*list)[at++]);
      },
      out);
}

std::vector<ScriptCommand> commands_from_words(const std::vector<std::string>& words) {
  std::vector<ScriptCommand> commands;
  bool after_command = false;
  for (const std::string& word : words) {
    if (after_command && looks_like_arguments(word)) {
      commands.back().args = word;
      after_command = false;
    } else {
      commands.push_back(ScriptCommand{word, ""});
      after_command = true;
    }
  }
  return commands;
}

}  // namespace quarn::shell
