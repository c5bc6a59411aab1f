#include "report/json_report.h"

#include <type_traits>

#include "json/read.h"
#include "json/text_deserializer.h"
#include "json/writer.h"
#include "report/analysis_schema.h"

namespace quarn::report {

std::string report_to_json(const Report& report) { return record_to_json(report); }

Result<Report, json::Error> report_from_json(std::string_view text) {
  return json::from_text<Report>(text, read_record<Report>);
}

namespace {

// Where `files` stands among the Report's members.
constexpr std::size_t files_member_index() {
  const auto& fields = detail::kFieldSpecs<Report>;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == "files") return i;
  }
  return fields.size();
}

}  // namespace

Result<bool, json::Error> is_written_report_json(std::string_view text) {
  constexpr std::size_t kFiles = files_member_index();
  Report report;  // every member but the files
  FileMetrics file;
  bool written = true;
  std::size_t files_start = 0;
  std::size_t files_end = 0;

  json::TextDeserializer d(text);
  // The reader hands every nested read back to `d` itself, so its position is the one to look at.
  auto read_files = [&](json::Deserializer& fd) {
    files_start = d.position();
    // Where the next file's text begins when the list is as written: after "[" or ",".
    std::size_t next = files_start + 1;
    bool any = false;
    const bool read = fd.read_sequence([&](json::Deserializer& ed) {
      const std::size_t start = d.position();
      file = FileMetrics{};
      if (!read_record(ed, file)) return false;
      const std::size_t end = d.position();
      written = written && start == next && text.substr(start, end - start) == record_to_json(file);
      next = end + 1;
      any = true;
      return true;
    });
    files_end = d.position();
    written = written && files_end == (any ? next : next + 1);
    return read;
  };
  const bool read = d.read_struct(kStructSpec<Report>, [&](json::Deserializer& fd, size_t index) {
    return index == kFiles ? read_files(fd) : read_member(fd, report, index);
  });
  if (!read || !d.finish()) return err(d.take_error());
  if (!written) return false;

  // The text around the files: the report's own text with an empty list, split where it goes.
  const std::string around = report_to_json(report);
  constexpr std::string_view kEmptyFiles = "\"files\":[]";
  const std::size_t files_at = around.find(kEmptyFiles);
  if (files_at == std::string::npos) return false;
  const std::size_t head = files_at + kEmptyFiles.size() - 2;
  return text.substr(0, files_start) == std::string_view(around).substr(0, head) &&
         text.substr(files_end) == std::string_view(around).substr(head + 2);
}

json::Value report_to_value(const Report& report) { return to_value(report); }

Result<Report> report_from_value(const json::Value& value) {
  auto report = json::from_value<Report>(value, read_record<Report>);
  if (!report) return err(std::move(report).error().text());
  return std::move(report).value();
}

}  // namespace quarn::report
