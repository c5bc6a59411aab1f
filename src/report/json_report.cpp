/*
 * Turns a Report into JSON text or a generic value and back, leaving the work to the templates
 * that follow the record schemas, so these functions only choose the form.
 */
#include "report/json_report.h"

#include "json/read.h"
#include "json/writer.h"
#include "report/analysis_schema.h"

namespace quarn::report {

std::string report_to_json(const Report& report) { return record_to_json(report); }

Result<Report, json::Error> report_from_json(std::string_view text) {
  return json::from_text<Report>(text, read_record<Report>);
}

json::Value report_to_value(const Report& report) { return to_value(report); }

Result<Report> report_from_value(const json::Value& value) {
  auto report = json::from_value<Report>(value, read_record<Report>);
  // Only the error's text is passed on, as a plain sentence.
  if (!report) return err(std::move(report).error().text());
  return std::move(report).value();
}

}  // namespace quarn::report
