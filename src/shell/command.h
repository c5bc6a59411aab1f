#pragma once
// A named command called by the page, and the one answer it gets.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.h"
#include "shell/command_arguments.h"

namespace quarn::shell {

// Where the elements of the one long list in an answer's text lie (a report's files): where each
// element begins, and where the list's closing "]" stands. `details`, when given: where each
// element's details begin, at a comma between two members of the element's object (a report's
// file: its "factors" and what follows, which only the detail pane shows); empty when there
// are none.
struct ListLayout {
  std::vector<std::size_t> starts;
  std::size_t end = 0;
  std::vector<std::size_t> details;

  bool operator==(const ListLayout&) const = default;
};

// ok: `text` is one JSON text. Otherwise `text` is an error text, which the page receives
// unchanged (carried as a JSON string).
struct Answer {
  bool ok = false;
  std::string text;
  // Given by a command whose answer can be megabytes: the window then hands it over in parts
  // holding whole elements of its list.
  std::optional<ListLayout> list;

  bool operator==(const Answer&) const = default;
};

// Takes exactly one answer; later ones are dropped. Movable, so a command can hand it to the
// task that finishes it. The sink may be called on any thread.
class Reply {
 public:
  using Sink = std::function<void(Answer)>;

  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  Reply(Reply&&) = default;
  Reply& operator=(Reply&&) = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void ok(std::string json_text) { send({true, std::move(json_text)}); }
  void error(std::string text) { send({false, std::move(text)}); }
  void send(Answer answer);
  // Gives the answer up: the call stays pending for good (the program is about to end).
  void withhold() { sink_ = nullptr; }
  bool answered() const { return !sink_; }

 private:
  Sink sink_;
};

struct CommandCall {
  std::string name;
  CommandArguments args;
  std::shared_ptr<AppHandle> app;
  Reply reply;
};

// Returns whether the name is one of its commands. When it is, the handler has taken charge of
// the reply and may have moved the call's parts away; when it is not, the call is left untouched
// and the shell answers it with `unknown_command_text`.
using CommandHandler = std::function<bool(CommandCall&)>;

// The shell's own texts for calls that never reach a command body.
std::string unknown_command_text(std::string_view name);
std::string argument_error_text(std::string_view command, std::string_view key,
                                std::string_view problem);

}  // namespace quarn::shell
