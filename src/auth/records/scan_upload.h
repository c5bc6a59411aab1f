#pragma once
// The body of a scan upload: the desktop program's stored-scan record plus its whole report.
// The service keeps only the five summary counts it stores and the report as a generic value.
#include <cstdint>
#include <string>

#include "json/deserializer.h"
#include "json/value.h"

namespace quarn::auth {

struct UploadSummary {
  uint32_t critical = 0;
  uint32_t high = 0;
  uint32_t medium = 0;
  uint32_t low = 0;
  uint32_t tracked_files = 0;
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
  // Objects keep their keys in byte order; a key repeated inside the report keeps its last value.
  json::Value report;
};

// Every key of both records is required and may appear once; unknown keys are skipped. Either
// record may also come as an array of its values in declaration order.
bool read_upload_scan(json::Deserializer& d, UploadScan& out);

}  // namespace quarn::auth
