/*
 * Turns the text of a call's arguments into a parsed object plus the raw text of each member. The
 * two public parsers share one routine and differ only in whether null counts as no arguments.
 * That routine reads the text twice, first for the value and then for the member texts, which
 * lookups by key search later.
 */
#include "shell/command_arguments.h"

#include "json/read.h"
#include "json/text_deserializer.h"

namespace quarn::shell {

Result<CommandArguments, ArgumentsError> CommandArguments::parse(std::string_view text) {
  return parse(text, /*null_is_none=*/true);
}

Result<CommandArguments, ArgumentsError> CommandArguments::parse_object(std::string_view text) {
  return parse(text, /*null_is_none=*/false);
}

Result<CommandArguments, ArgumentsError> CommandArguments::parse(std::string_view text,
                                                                 bool null_is_none) {
  CommandArguments args;
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return args;
  auto parsed = json::parse(text);
  if (!parsed) return err(ArgumentsError{true, parsed.error().text()});
  // Without null_is_none, null falls through to the object check below and is refused there.
  if (parsed->is_null() && null_is_none) return args;
  if (!parsed->is_object()) return err(ArgumentsError{false, std::string(kArgumentsNotAnObject)});
  args.value_ = std::move(parsed).value();
  // The text has been read whole already: this second pass cannot fail.
  json::TextDeserializer reader(text);
  (void)reader.read_map([&](json::Deserializer& member, std::string_view key) {
    std::string member_text;
    if (!member.read_value_text(member_text)) return false;
    args.member_texts_.emplace_back(std::string(key), std::move(member_text));
    return true;
  });
  return args;
}

CommandArguments CommandArguments::of(json::Value object) {
  CommandArguments args;
  if (!object.is_object()) return args;
  for (const auto& [key, member] : object.as_object()) {
    // There is no sent text here, so each member's text is written from its value.
    args.member_texts_.emplace_back(key, json::to_json(member));
  }
  args.value_ = std::move(object);
  return args;
}

std::optional<std::string_view> CommandArguments::member_text(std::string_view key) const {
  // Searched from the back so that the last duplicate wins: for {"a":1,"a":2} the key a gives 2.
  // The view points into this object's own storage.
  for (auto it = member_texts_.rbegin(); it != member_texts_.rend(); ++it) {
    if (it->first == key) return std::string_view(it->second);
  }
  return std::nullopt;
}

}  // namespace quarn::shell
