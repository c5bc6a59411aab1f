// The upload's decoding steps timed apart, without the network: the record read as the HTTP
// front reads it (syntax, fields, the report kept as checked text), the report turned into its
// stored form (after the token check), and the generic value that the report used to be turned
// into before it was written out.
// Usage: quarn-upload-decode-bench [--runs N] [--only STEP] [--write-desktop-body FILE]
//                                  [--report REPORT_JSON]... [BODY_FILE]...
//   Times the generated body with keys out of order, the desktop program's own body for a report
//   of about 8 MiB (keys in byte order, as it sends it) and every BODY_FILE; --write-desktop-body
//   also saves that desktop body, for quarn-upload-bench --body (and the body made from each
//   --report, a Report JSON as quarn-analyze-bench prints it, as REPORT_JSON.upload). With
//   QUARN_DATABASE_URL set, the store into that database is timed too.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "auth/core/accounts.h"
#include "auth/core/auth_state.h"
#include "auth/db/scan_store.h"
#include "auth/db/schema.h"
#include "auth/records/scan_upload.h"
#include "fixtures.h"
#include "json/compact_sorted.h"
#include "json/read.h"
#include "json/value.h"
#include "report/json_report.h"
#include "report/scan_index.h"
#include "upload_body.h"

namespace {

using namespace quarn;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kBytes = 8 * 1024 * 1024 - 1024;

std::string desktop_body_of(const report::Report& report) {
  const report::ScanEntry entry =
      report::make_scan_entry(report, "1700000000123", 1700000000, true);
  json::Value body = report::scan_entry_to_value(entry);
  body.as_object().set("report", report::report_to_value(report));
  return json::to_json(body);
}

std::string desktop_body_of(std::size_t files) {
  return desktop_body_of(report::test::sample_report(files));
}

// The body the desktop program sends for the largest sample report that fits in kBytes.
std::string desktop_body() {
  const std::size_t per_file = desktop_body_of(200).size() / 200;
  std::size_t files = kBytes / per_file;
  std::string body = desktop_body_of(files);
  while (body.size() > kBytes) body = desktop_body_of(files -= files / 100 + 1);
  return body;
}

template <class F>
double median_ms(int runs, F&& step) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    step();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// With QUARN_DATABASE_URL set: the account that the store step stores under.
std::shared_ptr<auth::AuthState> state;
uint64_t user_id = 0;

// Set by --only: time just that step (read, check, stored or value), for a profiler.
std::string only;

void time_body(const std::string& label, const std::string& body, int runs) {
  auto scan = json::from_text<records::UploadScan>(body, records::read_upload_scan);
  if (!scan) {
    std::fprintf(stderr, "%s: %s\n", label.c_str(), scan.error().text().c_str());
    std::exit(1);
  }
  const std::string& report = scan->report.text();
  const bool in_form = json::is_compact_sorted(report);
  std::printf("%s: %zu bytes, report %zu bytes %s (median of %d, ms)\n", label.c_str(), body.size(),
              report.size(), in_form ? "already compact and sorted" : "to be rewritten", runs);

  if (!only.empty()) {
    for (int i = 0; i < runs; ++i) {
      std::string storage;
      if (only == "read" &&
          !json::from_text<records::UploadScan>(body, records::read_upload_scan)) {
        std::abort();
      }
      if (only == "check" && json::is_compact_sorted(report) != in_form) std::abort();
      if (only == "stored" && scan->report.stored_text(storage).empty()) std::abort();
      if (only == "value" && json::to_json(json::parse(report).value()).empty()) std::abort();
    }
    return;
  }
  double read = median_ms(runs, [&] {
    auto s = json::from_text<records::UploadScan>(body, records::read_upload_scan);
    if (!s) std::abort();
  });
  double check = median_ms(runs, [&] {
    if (json::is_compact_sorted(report) != in_form) std::abort();
  });
  double stored = median_ms(runs, [&] {
    std::string storage;
    if (scan->report.stored_text(storage).empty()) std::abort();
  });
  std::printf("  read the record (report kept as text)   %8.2f\n", read);
  std::printf("  check the stored form                   %8.2f\n", check);
  std::printf("  the text to store (check, rewrite)      %8.2f\n", stored);

  double parse = 0, write = 0, drop = 0;
  std::vector<double> parses, writes, drops;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    auto value = std::make_unique<json::Value>(json::parse(report).value());
    auto t1 = Clock::now();
    std::string text = json::to_json(*value);
    auto t2 = Clock::now();
    value.reset();
    auto t3 = Clock::now();
    if (text.empty()) std::abort();
    parses.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    writes.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    drops.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
  }
  for (auto* v : {&parses, &writes, &drops}) std::sort(v->begin(), v->end());
  parse = parses[runs / 2];
  write = writes[runs / 2];
  drop = drops[runs / 2];
  if (state) {
    static int next_key = 0;
    double insert = median_ms(runs, [&] {
      scan->id = "bench-" + std::to_string(++next_key);
      if (!db::store_scan(*state->pool, user_id, *scan, 1700000000)) std::abort();
    });
    double replace = median_ms(runs, [&] {
      if (!db::store_scan(*state->pool, user_id, *scan, 1700000000)) std::abort();
    });
    std::printf("  store (the text to store, then INSERT)  %8.2f\n", insert);
    std::printf("  store again under the same key (UPDATE) %8.2f\n", replace);
  }
  std::printf("  report as a generic value: parse        %8.2f\n", parse);
  std::printf("                             write        %8.2f\n", write);
  std::printf("                             free         %8.2f\n", drop);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  std::vector<std::string> files;
  std::vector<std::string> reports;
  const char* save = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--report") == 0 && i + 1 < argc) {
      reports.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (std::strcmp(argv[i], "--write-desktop-body") == 0 && i + 1 < argc) {
      save = argv[++i];
    } else {
      files.push_back(argv[i]);
    }
  }
  if (runs < 1) return 2;
  if (const char* url = std::getenv("QUARN_DATABASE_URL"); url && *url) {
    auto pool = db::connect_and_migrate(url);
    if (!pool) {
      std::fprintf(stderr, "connect + migrate: %s\n", pool.error().text().c_str());
      return 1;
    }
    state = auth::AuthState::create(auth::ServiceConfig{"https://bench.invalid"},
                                    std::move(pool).value());
    auto user =
        auth::register_user(*state, "decode-bench-" + std::to_string(::getpid()) + "@bench.invalid",
                            "bench password", "Bench");
    if (!user) return 1;
    user_id = user->id;
  }
  const std::string desktop = desktop_body();
  if (save) std::ofstream(save, std::ios::binary) << desktop;
  time_body("generated body, keys out of byte order", bench::unsorted_upload_body(kBytes), runs);
  time_body("the desktop program's body", desktop, runs);
  auto read_file = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  for (const std::string& file : files) time_body(file, read_file(file), runs);
  for (const std::string& file : reports) {
    auto report = report::report_from_json(read_file(file));
    if (!report) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), report.error().text().c_str());
      return 1;
    }
    const std::string body = desktop_body_of(*report);
    if (save) std::ofstream(file + ".upload", std::ios::binary) << body;
    time_body("the desktop program's body for " + file, body, runs);
  }
  return 0;
}
