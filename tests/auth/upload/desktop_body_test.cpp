// The body the desktop program uploads (its stored scan entry plus the whole report, both as
// generic values) reads as an upload, and its report is stored as the very text it sent.
#include <gtest/gtest.h>

#include "auth/records/scan_upload.h"
#include "fixtures.h"
#include "json/read.h"
#include "report/json_report.h"
#include "report/scan_index.h"

namespace quarn::auth {
namespace {

TEST(DesktopUploadBody, ReadsAsAnUploadAndKeepsTheReportText) {
  const report::Report report = report::test::sample_report(3);
  const report::ScanEntry entry =
      report::make_scan_entry(report, "1700000000123", 1700000000, false);
  json::Value body = report::scan_entry_to_value(entry);
  body.as_object().set("report", report::report_to_value(report));

  auto scan = json::from_text<records::UploadScan>(json::to_json(body), records::read_upload_scan);
  ASSERT_TRUE(scan.ok()) << scan.error().text();
  EXPECT_EQ(scan->id, entry.id);
  EXPECT_EQ(scan->repo_name, entry.repo_name);
  EXPECT_EQ(scan->repo_path, entry.repo_path);
  EXPECT_EQ(scan->head_branch, entry.head_branch);
  EXPECT_EQ(scan->scanned_at, entry.scanned_at);
  EXPECT_EQ(scan->analyzed_commits, entry.analyzed_commits);
  EXPECT_EQ(scan->code_only, entry.code_only);
  EXPECT_EQ(scan->duration_ms, entry.duration_ms);
  EXPECT_EQ(scan->summary.critical, entry.summary.critical);
  EXPECT_EQ(scan->summary.high, entry.summary.high);
  EXPECT_EQ(scan->summary.medium, entry.summary.medium);
  EXPECT_EQ(scan->summary.low, entry.summary.low);
  EXPECT_EQ(scan->summary.tracked_files, entry.summary.tracked_files);
  // Already in the stored form: kept byte for byte, without being rewritten.
  const std::string sent = json::to_json(report::report_to_value(report));
  EXPECT_EQ(scan->report.text(), sent);
  std::string storage;
  EXPECT_EQ(scan->report.stored_text(storage), sent);
  EXPECT_TRUE(storage.empty());
}

}  // namespace
}  // namespace quarn::auth
