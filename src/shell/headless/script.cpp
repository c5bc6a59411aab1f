#include "shell/headless/script.h"

#include <condition_variable>
#include <mutex>

#include "json/read.h"
#include "json/writer.h"

namespace quarn::shell {
namespace {

struct ScriptState {
  std::shared_ptr<std::istream> in;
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
  std::string line;
  while (std::getline(*state->in, line)) {
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    size_t end = line.find_first_of(" \t\r", start);
    std::string name =
        line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (name == "close") {
      app.close();
      return;
    }
    std::string_view args_text =
        end == std::string::npos ? std::string_view() : std::string_view(line).substr(end);
    auto args = CommandArguments::parse(args_text);
    if (!args) {
      // Arguments that are JSON but no object are answered as the window's bridge answers them.
      const ArgumentsError& error = args.error();
      state->write_line(answer_line(
          name, {false, error.not_json ? "arguments are not JSON: " + error.text : error.text}));
      continue;
    }
    {
      std::lock_guard lock(state->mutex);
      ++state->pending;
    }
    app.call(name, std::move(args).value(), [state, name](Answer answer) {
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

// Whether a word after a command word is meant as its arguments: any JSON text, also one that is
// not an object (refused when the command is called) or a broken one (its error is answered);
// otherwise it is the next command word. Command names are never JSON.
bool looks_like_arguments(std::string_view word) {
  size_t start = word.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  if (std::string_view("{[\"-0123456789").find(word[start]) != std::string_view::npos) return true;
  return json::parse(word).ok();
}

}  // namespace

HeadlessOptions script_options(std::shared_ptr<std::istream> in, std::ostream& out) {
  auto state = std::make_shared<ScriptState>();
  state->in = std::move(in);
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

std::string script_from_words(const std::vector<std::string>& words) {
  std::string script;
  bool after_command = false;
  for (const std::string& word : words) {
    if (after_command && looks_like_arguments(word)) {
      script.back() = ' ';
      after_command = false;
    } else {
      after_command = true;
    }
    script += word;
    script += '\n';
  }
  return script;
}

}  // namespace quarn::shell
