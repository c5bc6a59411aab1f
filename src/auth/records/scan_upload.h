#pragma once
// The body of a scan upload: the desktop program's stored-scan record plus its whole report.
// The service keeps only the five summary counts it stores and the report as a generic value.
#include <cstdint>
#include <string>
#include <string_view>

#include "json/deserializer.h"
#include "json/value.h"

namespace quarn::records {

struct UploadSummary {
  uint32_t critical = 0;
  uint32_t high = 0;
  uint32_t medium = 0;
  uint32_t low = 0;
  uint32_t tracked_files = 0;
};

// The uploaded report: any JSON value, held as JSON text. It is stored written out again in the
// compact form with the keys of every object in byte order (a key repeated inside the report
// keeps its last value). The desktop program sends its report in that form already: such a text
// is stored as received, and no generic value is built for it.
class UploadReport {
 public:
  UploadReport() = default;  // null
  // A report given as a value (as tests and tools build one).
  UploadReport(const json::Value& value);  // NOLINT(google-explicit-constructor)

  // Any JSON value, checked and kept as its text; what it stands for is worked out only when it
  // is stored, after the request has passed its other checks.
  [[nodiscard]] static bool read(json::Deserializer& d, UploadReport& out);

  // The text to store: the text as it stands when it is in the stored form, otherwise that
  // form written into `storage`.
  std::string_view stored_text(std::string& storage) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_ = "null";
  bool stored_form_ = true;  // known to be in the stored form
};

struct UploadScan {
  std::string id;  // the desktop program's scan id, kept as the scan's key
  std::string repo_name;
  std::string repo_path;
  std::string head_branch;
  int64_t scanned_at = 0;
  uint32_t analyzed_commits = 0;
  bool code_only = false;
  uint64_t duration_ms = 0;
  UploadSummary summary;
  UploadReport report;
};

// Every key of both records is required and may appear once; unknown keys are skipped. Either
// record may also come as an array of its values in declaration order.
bool read_upload_scan(json::Deserializer& d, UploadScan& out);

}  // namespace quarn::records
