#pragma once
// The scan upload body the upload benchmarks send: a report listing many files, as a large
// repository's report does, with the keys of its objects in another order than byte order (so
// the service has to sort them before storing).
#include <cstddef>
#include <string>

namespace quarn::bench {

inline std::string unsorted_upload_body(std::size_t bytes) {
  std::string files;
  for (int i = 0; files.size() + 600 < bytes; ++i) {
    if (i) files += ',';
    files += R"({"path":"src/module)" + std::to_string(i % 97) + "/file" + std::to_string(i) +
             R"(.cpp","kind":"code","riskScore":)" + std::to_string(i % 100) +
             R"(.5,"severity":"medium","trend":"stable","changes":)" + std::to_string(i % 300) +
             R"(,"authors":3,"lines":)" + std::to_string(100 + i % 900) +
             R"(,"reasons":[{"kind":"churn","text":"Changed often","impact":0.25}]})";
  }
  std::string body =
      R"({"id":"1700000000000","repoName":"bench","repoPath":"/home/bench/repo","headBranch":"main",)"
      R"("scannedAt":1700000000,"analyzedCommits":1000,"codeOnly":true,"durationMs":1234,)"
      R"("summary":{"critical":1,"high":2,"medium":3,"low":4,"trackedFiles":5},)"
      R"("report":{"files":[)" +
      files + R"(],"padding":")";
  body += std::string(bytes - body.size() - 3, 'x') + "\"}}";
  return body;
}

}  // namespace quarn::bench
