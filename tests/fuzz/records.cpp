// The record readers of both programs on any text: the desktop program's report, scan index and
// options, the service's upload body and its partial views of a stored report, the update
// manifest, Google's answers, auth.json, the app API's answers and command arguments. Where two
// readers promise the same outcome (a record read from text and from its parsed value, a report
// checked without being built, the partial views and the full read), they must give it.
#include <string>

#include "auth/client/app_records.h"
#include "auth/config/file_config.h"
#include "auth/records/detail_report.h"
#include "auth/records/google_records.h"
#include "auth/records/release_manifest.h"
#include "auth/records/scan_upload.h"
#include "fuzz_input.h"
#include "fuzz_target.h"
#include "json/compact_sorted.h"
#include "json/read.h"
#include "report/command_records.h"
#include "report/json_report.h"
#include "report/scan_index.h"
#include "shell/command_arguments.h"

namespace quarn::fuzz::records {

void read_report(std::string_view text) {
  auto report = report::report_from_json(text);
  auto written = report::is_written_report_json(text);
  QUARN_FUZZ_EXPECT(written.ok() == report.ok());
  if (!report) {
    QUARN_FUZZ_EXPECT(written.error() == report.error());
    return;
  }
  const std::string out = report::report_to_json(*report);
  QUARN_FUZZ_EXPECT(*written == (out == text));
  auto again = report::report_from_json(out);
  QUARN_FUZZ_EXPECT(again.ok() && *again == *report);
  auto value = json::parse(text);
  QUARN_FUZZ_EXPECT(value.ok());
  auto from_value = report::report_from_value(*value);
  QUARN_FUZZ_EXPECT(from_value.ok() && *from_value == *report);
  const auto files = report::written_files(out);
  QUARN_FUZZ_EXPECT(files && files->starts.size() == report->files.size());
}

void read_scan_index(std::string_view text) {
  auto entries = report::scan_entries_from_json(text);
  const std::vector<report::ScanEntry> readable = report::readable_scan_entries(text);
  if (!entries) return;
  QUARN_FUZZ_EXPECT(readable == *entries);
  auto again = report::scan_entries_from_json(report::scan_entries_to_pretty_json(*entries));
  QUARN_FUZZ_EXPECT(again.ok() && *again == *entries);
}

void read_stored_report(std::string_view text) {
  auto full = quarn::records::parse_detail_report(text);
  auto ranking = quarn::records::parse_detail_ranking(text);
  auto file = quarn::records::parse_detail_file(text, 1);
  QUARN_FUZZ_EXPECT(ranking.ok() == full.ok());
  QUARN_FUZZ_EXPECT(file.ok() == full.ok());
  if (!full) {
    QUARN_FUZZ_EXPECT(ranking.error() == full.error());
    QUARN_FUZZ_EXPECT(file.error() == full.error());
    return;
  }
  QUARN_FUZZ_EXPECT(ranking->files.size() == full->files.size());
  QUARN_FUZZ_EXPECT(file->files == full->files.size());
  QUARN_FUZZ_EXPECT(file->file.has_value() == (full->files.size() > 1));
}

void read_upload(std::string_view text) {
  quarn::records::UploadScan upload;
  auto status = json::read_whole_text(
      text, [&](json::Deserializer& d) { return quarn::records::read_upload_scan(d, upload); });
  if (!status) return;
  std::string storage;
  const std::string_view stored = upload.report.stored_text(storage);
  auto value = json::parse(upload.report.text());
  QUARN_FUZZ_EXPECT(value.ok() && stored == json::to_json(*value));
}

QUARN_FUZZ_TARGET(records) {
  const std::string_view text = FuzzInput(data, size).take_rest();
  read_report(text);
  read_scan_index(text);
  read_stored_report(text);
  read_upload(text);
  static_cast<void>(report::analysis_options_from_json(text));
  static_cast<void>(quarn::records::read_release_file(text));
  static_cast<void>(quarn::records::read_token_response(text));
  static_cast<void>(quarn::records::read_user_info(text));
  static_cast<void>(auth_config::parse_file_config(text));
  static_cast<void>(auth_client::app_status_from_json(text));
  static_cast<void>(auth_client::begin_login_from_json(text));
  static_cast<void>(auth_client::poll_login_from_json(text));
  static_cast<void>(auth_client::user_profile_from_json(text));
  static_cast<void>(shell::CommandArguments::parse(text));
  static_cast<void>(shell::CommandArguments::parse_object(text));
  return 0;
}

}  // namespace quarn::fuzz::records
