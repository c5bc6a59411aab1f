#include "report/command_records.h"

#include <array>
#include <cstdint>
#include <limits>

#include "json/read.h"
#include "report/json_fields.h"

namespace quarn::report {
namespace {

using json::Presence;

// Every option may be left out, in an object or at the end of an array.
constexpr std::array<json::FieldSpec, 7> kOptionFields{{
    {"maxCommits", Presence::kDefaulted},
    {"sinceDays", Presence::kDefaulted},
    {"maxFilesPerCommit", Presence::kDefaulted},
    {"detectConflicts", Presence::kDefaulted},
    {"topN", Presence::kDefaulted},
    {"minChanges", Presence::kDefaulted},
    {"codeOnly", Presence::kDefaulted},
}};

// Options are written by people (the command mode, scripts/run): a wrong value is told what it
// should be in words, not by a programming type ("expected usize").
bool read_count(json::Deserializer& d, std::uint64_t& v) {
  return d.read_unsigned(v, std::numeric_limits<std::uint64_t>::max(),
                         "a whole number of 0 or more");
}
bool read_small_count(json::Deserializer& d, std::uint32_t& v) {
  std::uint64_t wide = 0;
  if (!d.read_unsigned(wide, std::numeric_limits<std::uint32_t>::max(),
                       "a whole number from 0 to 4294967295")) {
    return false;
  }
  v = static_cast<std::uint32_t>(wide);
  return true;
}
bool read_days(json::Deserializer& d, std::int64_t& v) {
  return d.read_signed(v, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max(), "a whole number");
}

bool read_options(json::Deserializer& d, AnalysisOptions& o) {
  return d.read_struct({"AnalysisOptions", kOptionFields}, [&o](json::Deserializer& f, size_t i) {
    switch (i) {
      case 0:
        return f.read_optional(o.max_commits, read_count);
      case 1:
        return f.read_optional(o.since_days, read_days);
      case 2:
        return read_count(f, o.max_files_per_commit);
      case 3:
        return f.read_bool(o.detect_conflicts);
      case 4:
        return read_count(f, o.top_n);
      case 5:
        return read_small_count(f, o.min_changes);
      default:
        return f.read_bool(o.code_only);
    }
  });
}

}  // namespace

Result<AnalysisOptions> analysis_options_from_value(const json::Value& value) {
  auto options = json::from_value<AnalysisOptions>(value, read_options);
  if (!options) return err(std::move(options).error().text());
  return std::move(options).value();
}

Result<AnalysisOptions, json::Error> analysis_options_from_json(std::string_view text) {
  return json::from_text<AnalysisOptions>(text, read_options);
}

std::string progress_to_json(const AnalysisProgress& progress) {
  json::Writer w;
  w.begin_object();
  write_string_field(w, "phase", progress.phase);
  write_u32_field(w, "current", progress.current);
  write_u32_field(w, "total", progress.total);
  w.end_object();
  return w.take();
}

std::string warning_to_json(const AnalysisWarning& warning) {
  json::Writer w;
  w.begin_object();
  write_string_field(w, "message", warning.message);
  w.end_object();
  return w.take();
}

std::string update_status_to_json(const UpdateStatus& status) {
  json::Writer w;
  w.begin_object();
  write_string_field(w, "currentVersion", status.current_version);
  write_optional_string_field(w, "available", status.available);
  write_string_field(w, "notes", status.notes);
  write_bool_field(w, "configured", status.configured);
  write_optional_string_field(w, "error", status.error);
  w.end_object();
  return w.take();
}

}  // namespace quarn::report
