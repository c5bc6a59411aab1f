#pragma once
// The arguments of one command call: a JSON object, parsed, and each member also kept as the
// text it was sent as. A record argument is read from that text, where a key given twice is seen
// and refused; the parsed object, like any generic JSON value, keeps only the last of them.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "json/value.h"

namespace quarn::shell {

// The shell's answer to arguments that are JSON but not an object (for the page, null counts as
// none).
inline constexpr std::string_view kArgumentsNotAnObject =
    "the arguments of a call must be a JSON object";

struct ArgumentsError {
  bool not_json = false;  // else: JSON, but not an object
  std::string text;       // the reader's error text, or kArgumentsNotAnObject
};

class CommandArguments {
 public:
  CommandArguments() = default;  // no arguments: {}

  // The arguments as the page sends them: empty text or null give none.
  static Result<CommandArguments, ArgumentsError> parse(std::string_view text);
  // The arguments as a script gives them: empty text gives none, and anything but one JSON
  // object (null included) is refused, so that a stray word never runs a command without them.
  static Result<CommandArguments, ArgumentsError> parse_object(std::string_view text);
  // Arguments made in the program (tests, internal calls); `object` must be an object.
  static CommandArguments of(json::Value object);

  const json::Value& value() const { return value_; }
  // The text of the member `key` as it was sent (the last one when the key was given twice);
  // none when there is no such member.
  std::optional<std::string_view> member_text(std::string_view key) const;

 private:
  static Result<CommandArguments, ArgumentsError> parse(std::string_view text, bool null_is_none);

  json::Value value_ = json::Object();
  std::vector<std::pair<std::string, std::string>> member_texts_;  // in the order sent
};

}  // namespace quarn::shell
