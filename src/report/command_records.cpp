/*
 * Reads analysis options from JSON and writes small status records as JSON. Option text is parsed
 * into a generic value, scanned a second time for repeated keys, and then handed to the same
 * conversion that callers with a ready value use. That conversion starts from default options and
 * lets read_option() check and store one member at a time; the first refusal ends it, so a caller
 * gets either complete options or one message. The writing functions each build a compact object
 * in a Writer of their own and take its text.
 */
#include "report/command_records.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <set>

#include "json/read.h"
#include "report/json_fields.h"

namespace quarn::report {
namespace {

// These names serve the messages only; read_option() compares against its own literals. An option
// added there has to be added here too, or the refusal text will not list it.
constexpr std::array<std::string_view, 7> kOptionNames{
    "maxCommits", "sinceDays",  "maxFilesPerCommit", "detectConflicts",
    "topN",       "minChanges", "codeOnly"};

// Options are written by people (the command mode, scripts/run): every refusal says in words
// what was given and what is wanted, never a programming type, and nothing is taken by position
// or left unread, so an option that does not do what its writer meant is never used silently.
std::string shown(const json::Value& value) {
  constexpr size_t kLongest = 40;
  std::string text = json::to_json(value);
  // Keeps 37 bytes and adds three dots, so the shortened text is exactly 40 bytes long.
  if (text.size() > kLongest) text = text.substr(0, kLongest - 3) + "...";
  return text;
}

std::string option_list() {
  std::string list;
  for (size_t i = 0; i < kOptionNames.size(); ++i) {
    // The conditional is evaluated before +=, so the last name is joined with " and " and the
    // others with a comma.
    if (i > 0) list += i + 1 == kOptionNames.size() ? " and " : ", ";
    list += kOptionNames[i];
  }
  return list;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, and a plain char above 0x7F may
  // be negative, hence the cast to unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string unknown_option(std::string_view key) {
  std::string text = "`" + std::string(key) + "` is not an option";
  for (std::string_view name : kOptionNames) {
    // Finds names that differ only in case: "topn" is refused, but with the hint `topN`.
    if (lower(name) == lower(key)) text += " (did you mean `" + std::string(name) + "`?)";
  }
  return text + "; the options are " + option_list();
}

std::string kind_words(const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::kArray:
      return "a list (" + shown(value) + ")";
    case json::Value::Kind::kString:
      return "text (" + shown(value) + ")";
    default:
      return shown(value);
  }
}

Status refuse(std::string_view key, std::string_view wanted, const json::Value& value) {
  return err("`" + std::string(key) + "` must be " + std::string(wanted) + ", not " + shown(value));
}

// A whole number from 0 to `max` (a JSON number written with a fraction or an exponent is not
// one).
Status read_count(std::string_view key, const json::Value& value, std::uint64_t max,
                  std::string_view wanted, std::uint64_t& out) {
  // The kind is tested first, so as_unsigned() is only called on an unsigned number. On refusal
  // `out` keeps its old value.
  if (value.kind() != json::Value::Kind::kUnsigned || value.as_unsigned() > max) {
    return refuse(key, wanted, value);
  }
  out = value.as_unsigned();
  return {};
}

Status read_flag(std::string_view key, const json::Value& value, bool& out) {
  if (!value.is_bool()) return refuse(key, "true or false", value);
  out = value.as_bool();
  return {};
}

Status read_option(std::string_view key, const json::Value& value, AnalysisOptions& o) {
  constexpr std::string_view kCount = "a whole number of 0 or more";
  constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();
  if (key == "maxCommits") {
    if (value.is_null()) {
      // An explicit null clears the limit, whereas a missing key leaves the default of
      // AnalysisOptions in place.
      o.max_commits.reset();
      return {};
    }
    std::uint64_t v = 0;
    if (auto read = read_count(key, value, kAny, "a whole number of 0 or more, or null for all", v);
        !read) {
      return read;
    }
    o.max_commits = v;
    return {};
  }
  if (key == "sinceDays") {
    if (value.is_null()) {
      o.since_days.reset();
      return {};
    }
    constexpr std::string_view kDays = "a whole number of days, or null for no limit";
    // Negative numbers have a kind of their own, which read_count() refuses, so they are taken
    // here and stored unchanged.
    if (value.kind() == json::Value::Kind::kNegative) {
      o.since_days = value.as_negative();
      return {};
    }
    std::uint64_t v = 0;
    // The upper bound is the largest int64_t, so the cast below cannot change the number.
    if (auto read = read_count(
            key, value, static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max()), kDays, v);
        !read) {
      return read;
    }
    o.since_days = static_cast<int64_t>(v);
    return {};
  }
  if (key == "maxFilesPerCommit")
    return read_count(key, value, kAny, kCount, o.max_files_per_commit);
  if (key == "topN") return read_count(key, value, kAny, kCount, o.top_n);
  if (key == "minChanges") {
    std::uint64_t v = 0;
    // The bound matches the 32-bit member: 4294967296 is refused instead of being narrowed to 0.
    if (auto read = read_count(key, value, std::numeric_limits<std::uint32_t>::max(),
                               "a whole number from 0 to 4294967295", v);
        !read) {
      return read;
    }
    o.min_changes = static_cast<std::uint32_t>(v);
    return {};
  }
  if (key == "detectConflicts") return read_flag(key, value, o.detect_conflicts);
  if (key == "codeOnly") return read_flag(key, value, o.code_only);
  return err(unknown_option(key));
}

}  // namespace

Result<AnalysisOptions> analysis_options_from_value(const json::Value& value) {
  if (!value.is_object()) {
    return err("the options must be one JSON object, such as {\"topN\": 20}, not " +
               kind_words(value));
  }
  AnalysisOptions options;
  // Members come in key byte order, so with several bad options the one reported is the first in
  // that order, not the first one written.
  for (const auto& [key, member] : value.as_object()) {
    if (auto read = read_option(key, member, options); !read) return err(std::move(read).error());
  }
  return options;
}

Result<AnalysisOptions> analysis_options_from_json(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return err(std::move(value).error().text());
  // The parsed value keeps the last of a key given twice: the text says whether one was.
  if (value->is_object()) {
    // Only an object can repeat a key; other values go straight on to the conversion, which
    // refuses them with its own message.
    std::set<std::string, std::less<>> seen;
    auto once = json::read_whole_text(text, [&seen](json::Deserializer& d) {
      return d.read_map([&seen](json::Deserializer& v, std::string_view key) {
        // emplace() reports false when the key is already in the set, and failing here stops the
        // scan. Otherwise the value has to be skipped so that the reader arrives at the next key.
        // Only top-level keys are checked this way.
        if (!seen.emplace(key).second) return v.fail("`" + std::string(key) + "` is given twice");
        return v.skip_value();
      });
    });
    if (!once) return err(std::move(once).error().message);
  }
  return analysis_options_from_value(*value);
}

// Members appear in the order of the calls, and the object has to be closed before take().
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
