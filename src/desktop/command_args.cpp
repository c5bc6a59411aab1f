#include "desktop/command_args.h"

#include "report/json_report.h"
#include "shell/command.h"

namespace quarn::desktop {

const json::Value* CommandArgs::find(std::string_view key) const { return args_.find(key); }

std::string CommandArgs::error(std::string_view key, std::string_view problem) const {
  return shell::argument_error_text(command_, key, problem);
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  const json::Value* value = find(key);
  if (value == nullptr) return err(error(key, "is missing"));
  if (!value->is_string()) return err(error(key, "must be a string"));
  return value->as_string();
}

Result<report::Report> CommandArgs::report(std::string_view key) const {
  const json::Value* value = find(key);
  if (value == nullptr) return err(error(key, "is missing"));
  auto read = report::report_from_value(*value);
  if (!read) return err(error(key, "is not a Report: " + read.error()));
  return std::move(read).value();
}

Result<report::AnalysisOptions> CommandArgs::options(std::string_view key) const {
  const json::Value* value = find(key);
  if (value == nullptr || value->is_null()) return report::AnalysisOptions{};
  auto read = report::analysis_options_from_value(*value);
  if (!read) return err(error(key, "is not valid analysis options: " + read.error()));
  return std::move(read).value();
}

}  // namespace quarn::desktop
