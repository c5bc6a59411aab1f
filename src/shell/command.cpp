/*
 * Delivers a command's single answer and words the shell's own error texts.
 */
#include "shell/command.h"

#include <string>

namespace quarn::shell {

void Reply::send(Answer answer) {
  if (!sink_) return;
  Sink sink = std::move(sink_);
  // A moved-from std::function is left unspecified, so it is cleared explicitly before the call; a
  // send from inside the sink is then dropped.
  sink_ = nullptr;
  sink(std::move(answer));
}

std::string unknown_command_text(std::string_view name) {
  return "unknown command `" + std::string(name) + "`";
}

std::string argument_error_text(std::string_view command, std::string_view key,
                                std::string_view problem) {
  return "command `" + std::string(command) + "`: argument `" + std::string(key) + "` " +
         std::string(problem);
}

}  // namespace quarn::shell
