#pragma once
// Reading a command's arguments out of the call's argument object. Every failure is the shell's
// argument error text naming the command and the key; the command body then does not run.
// Records (a Report, AnalysisOptions) are read from the text they were sent as, so that a key
// given twice in one is refused as the readers of records refuse it.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "report/analysis_records.h"
#include "report/command_records.h"
#include "shell/command_arguments.h"

namespace quarn::desktop {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const shell::CommandArguments& args)
      : command_(command), args_(args) {}

  // A JSON string.
  Result<std::string> text(std::string_view key) const;
  // A Report in its JSON form (object or array layout).
  Result<report::Report> report(std::string_view key) const;
  // AnalysisOptions; a missing key or null gives the defaults.
  Result<report::AnalysisOptions> options(std::string_view key) const;

 private:
  std::string error(std::string_view key, std::string_view problem) const;

  std::string_view command_;
  const shell::CommandArguments& args_;
};

}  // namespace quarn::desktop
