#pragma once
// The update manifest (updates.json) that the operator places beside the service: one release
// with its notes and publication date, and one download per target platform.
#include <map>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/error.h"

namespace quarn::records {

struct ReleasePlatform {
  std::string url;
  std::string signature;
};

struct ReleaseFile {
  std::string version;   // compared with the asking program's version by the update feed
  std::string notes;     // empty when absent
  std::string pub_date;  // key "pubDate"; empty when absent
  // Target text -> download; matched exactly, letter case included. A repeated key keeps its
  // last entry.
  std::map<std::string, ReleasePlatform, std::less<>> platforms;
};

// The file's bytes: an optional UTF-8 byte-order mark, then exactly one JSON value (an object,
// or an array of the four values in declaration order), with only white space around it.
// Unknown keys are skipped at every level; null is never a string. The error carries the line
// and column of the first problem.
Result<ReleaseFile, json::Error> read_release_file(std::string_view bytes);

}  // namespace quarn::records
