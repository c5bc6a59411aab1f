#pragma once
// The one channel between the page and the shell. The page sends JSON messages:
//   {"command": "list_scans", "args": {...}}        a command of the program
//   {"op": "window.minimize", "args": {...}}        one of the shell's own operations
// and every message gets exactly one answer, an envelope:
//   {"ok":true,"value":<JSON>}  or  {"ok":false,"error":"<text>"}
// Commands are taken only from the program's own page in window "main". Operations are checked
// against the permission table first; "event.listen" and "event.unlisten" are answered here, and
// the shell pushes an event to the page only while the page listens to it.
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "json/value.h"
#include "shell/command.h"
#include "shell/permissions.h"

namespace quarn::shell {

inline constexpr std::string_view kMainWindow = "main";

// One of the shell's operations; it answers through `reply`, at once or later, on any thread.
using ShellOperation = std::function<void(const json::Value& args, Reply reply)>;
using ShellOperations = std::map<std::string, ShellOperation, std::less<>>;

// The envelope text of an answer: ASCII only, characters beyond it as \u escapes. A successful
// answer's envelope is kOkEnvelopeStart, its value as append_ascii_json writes it, and "}".
std::string answer_envelope(const Answer& answer);
inline constexpr std::string_view kOkEnvelopeStart = "{\"ok\":true,\"value\":";

// Appends JSON text with every character beyond ASCII as a \u escape. A text cut where a
// character begins is written the same piece by piece as whole.
void append_ascii_json(std::string& out, std::string_view text);

class PageBridge {
 public:
  // Hands a command to the program's dispatcher, on the thread that runs the commands.
  using CommandSink = std::function<void(std::string name, CommandArguments args, Reply reply)>;
  using EnvelopeSink = std::function<void(std::string envelope)>;
  using AnswerSink = std::function<void(Answer answer)>;

  PageBridge(const PermissionTable& permissions, CommandSink commands, ShellOperations operations);

  // Takes one message; `answer` receives its envelope once, on whichever thread answers.
  void receive(const CallOrigin& origin, std::string_view message, EnvelopeSink answer);
  // The same, with the answer before it is written as an envelope (a long one goes in parts).
  void receive_answer(const CallOrigin& origin, std::string_view message, AnswerSink answer);

  bool listening(std::string_view event) const;

 private:
  void operate(const CallOrigin& origin, const std::string& key, const json::Value& args,
               Reply reply);

  const PermissionTable& permissions_;
  CommandSink commands_;
  ShellOperations operations_;
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> listened_;
};

// The text of a string argument, or none when it is missing or not a string.
const std::string* string_argument(const json::Value& args, std::string_view key);

}  // namespace quarn::shell
