#pragma once
// Stored report texts for the scan page tests, written the way the upload stores them.
#include <string>
#include <vector>

namespace quarn::test {

struct FileSpec {
  std::string path;
  std::string severity = "low";
  double score = 10.0;
  std::string extra;  // further members, each `"key":value`, joined with ","
  std::string trend = "stable";
};

// {"summary": {...}, "files": [...]} with the given summary members (or a complete default).
std::string report_text(const std::vector<FileSpec>& files, std::string summary = "");

}  // namespace quarn::test
