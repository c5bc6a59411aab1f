#include "report/json_report.h"

#include <type_traits>

#include "json/read.h"
#include "json/writer.h"
#include "report/analysis_schema.h"

namespace quarn::report {

std::string report_to_json(const Report& report) { return record_to_json(report); }

Result<Report, json::Error> report_from_json(std::string_view text) {
  return json::from_text<Report>(text, read_record<Report>);
}

bool is_report_json(const Report& report, std::string_view text) {
  // The report's text with an empty file list, split where the files go.
  json::Writer outer;
  outer.begin_object();
  detail::for_each_member<Report>([&](const auto& m) {
    outer.key(m.key);
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(report.*m.member)>,
                                 std::vector<FileMetrics>>) {
      outer.begin_array();
      outer.end_array();
    } else {
      write_json(outer, report.*m.member);
    }
  });
  outer.end_object();
  const std::string around = outer.take();
  constexpr std::string_view kFiles = "\"files\":[]";
  const std::size_t files_at = around.find(kFiles);
  if (files_at == std::string::npos) return false;
  const std::string_view head = std::string_view(around).substr(0, files_at + kFiles.size() - 1);
  const std::string_view tail = std::string_view(around).substr(head.size());

  if (!text.starts_with(head)) return false;
  std::size_t at = head.size();
  for (std::size_t i = 0; i < report.files.size(); ++i) {
    if (i > 0 && (at >= text.size() || text[at++] != ',')) return false;
    const std::string file = record_to_json(report.files[i]);
    if (text.substr(at, file.size()) != file) return false;
    at += file.size();
  }
  return text.substr(at) == tail;
}

json::Value report_to_value(const Report& report) { return to_value(report); }

Result<Report> report_from_value(const json::Value& value) {
  auto report = json::from_value<Report>(value, read_record<Report>);
  if (!report) return err(std::move(report).error().text());
  return std::move(report).value();
}

}  // namespace quarn::report
