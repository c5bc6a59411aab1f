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

std::string answer_line(const std::string& command, const Answer& answer) {
  std::string line = answer.ok ? "ok " : "error ";
  line += command;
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
    json::Value args = json::Object();
    if (end != std::string::npos && line.find_first_not_of(" \t\r", end) != std::string::npos) {
      auto parsed = json::parse(std::string_view(line).substr(end));
      if (!parsed) {
        state->write_line(
            answer_line(name, {false, "arguments are not JSON: " + parsed.error().text()}));
        continue;
      }
      args = std::move(parsed).value();
    }
    {
      std::lock_guard lock(state->mutex);
      ++state->pending;
    }
    app.call(name, std::move(args), [state, name](Answer answer) {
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
  return options;
}

std::string script_from_words(const std::vector<std::string>& words) {
  std::string script;
  for (const std::string& word : words) {
    bool is_args = !word.empty() && word[0] == '{' && !script.empty() && script.back() == '\n';
    if (is_args) script.back() = ' ';
    script += word;
    script += '\n';
  }
  return script;
}

}  // namespace quarn::shell
