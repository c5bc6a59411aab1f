/*
 * Builds report JSON by joining strings, filling in a complete default summary when none is given,
 * so that a test spells out just the members it is about.
 */
#include "report_text.h"

namespace quarn::test {

std::string report_text(const std::vector<FileSpec>& files, std::string summary) {
  if (summary.empty()) {
    summary = R"~({"critical":1,"high":2,"medium":3,"low":4,"trackedFiles":10,"contributors":5,)~"
              R"~("bugfixCommits":6})~";
  }
  std::string out = R"~({"summary":)~" + summary + R"~(,"files":[)~";
  for (size_t i = 0; i < files.size(); ++i) {
    const FileSpec& f = files[i];
    if (i > 0) out += ',';
    // Values go in unescaped: callers must pass text that is already valid inside JSON.
    out += R"~({"path":")~" + f.path +
           R"~(","changes":7,"bugfixes":2,"authors":3,)~"
           R"~("conflicts":1,"riskScore":)~" +
           std::to_string(f.score) + R"~(,"severity":")~" + f.severity + R"~(","trend":")~" +
           f.trend + "\"" + (f.extra.empty() ? "" : "," + f.extra) + "}";
  }
  return out + "]}";
}

}  // namespace quarn::test
