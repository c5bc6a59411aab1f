/*
 * Turns the members of a call's argument object into typed values. Strings come from the parsed
 * value, records from their raw text, and each failure goes through error(), which adds the
 * command and key.
 */
#include "desktop/command_args.h"

#include "report/json_report.h"
#include "shell/command.h"

namespace quarn::desktop {

std::string CommandArgs::error(std::string_view key, std::string_view problem) const {
  return shell::argument_error_text(command_, key, problem);
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  const json::Value* value = args_.value().find(key);
  if (value == nullptr) return err(error(key, "is missing"));
  // No conversion takes place: a number or null under the key is refused.
  if (!value->is_string()) return err(error(key, "must be a string"));
  return value->as_string();
}

// The readers' messages stand without a position: it would count within the argument alone.
Result<report::Report> CommandArgs::report(std::string_view key) const {
  std::optional<std::string_view> text = args_.member_text(key);
  if (!text) return err(error(key, "is missing"));
  auto read = report::report_from_json(*text);
  if (!read) return err(error(key, "is not a Report: " + read.error().message));
  return std::move(read).value();
}

Result<report::AnalysisOptions> CommandArgs::options(std::string_view key) const {
  const json::Value* value = args_.value().find(key);
  std::optional<std::string_view> text = args_.member_text(key);
  // Both {} and {"options":null} give the defaults. Testing the text too keeps the dereference
  // below from meeting an empty optional.
  if (value == nullptr || value->is_null() || !text) return report::AnalysisOptions{};
  auto read = report::analysis_options_from_json(*text);
  if (!read) return err(error(key, "is not valid analysis options: " + read.error()));
  return std::move(read).value();
}

}  // namespace quarn::desktop
