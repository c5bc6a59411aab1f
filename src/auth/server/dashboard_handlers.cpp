#include "auth/server/dashboard_handlers.h"

#include <future>

#include "auth/core/email_confirmation.h"
#include "auth/db/scan_store.h"
#include "auth/pages/cookies.h"
#include "auth/pages/dashboard_overview.h"
#include "auth/pages/frame.h"
#include "auth/pages/scan_comparison.h"
#include "auth/pages/scan_detail.h"
#include "auth/pages/scan_file.h"
#include "auth/pages/scan_list.h"
#include "auth/records/detail_report.h"
#include "auth/server/request_context.h"

namespace quarn::http {

namespace {

constexpr std::string_view kScanNotFound = "That scan could not be found.";
constexpr std::string_view kScanUnreadable = "This scan's data could not be read.";
constexpr std::string_view kFileNotFound = "That file was not found in the scan.";

}  // namespace

std::optional<auth::ScanSummaryRow> find_previous_scan(std::span<const auth::ScanSummaryRow> scans,
                                                       const auth::ScanRow& current) {
  for (const auth::ScanSummaryRow& scan : scans) {
    if (scan.repo_name == current.repo_name && scan.scanned_at < current.scanned_at) return scan;
  }
  return std::nullopt;
}

Response dashboard_page(auth::AuthState& state, const Headers& headers) {
  auto user = signed_in_user(state, headers);
  if (!user) return std::move(user).error();
  const pages::Lang lang = pages::page_lang(headers);
  const std::vector<auth::ScanSummaryRow> scans = auth::list_user_scans(*state.pool, user->id);
  // A failed lookup counts as confirmed: the banner shows only for a known unconfirmed address.
  // Without mail no link can be sent, so the banner and its "Send link" are not offered.
  const bool unconfirmed = state.config.smtp && !auth::email_is_confirmed(state, user->id);
  return not_stored(
      html_page(pages::dashboard_overview(*user, scans, lang, unconfirmed, state.clock)));
}

Response dashboard_scans_page(auth::AuthState& state, const Headers& headers) {
  auto user = signed_in_user(state, headers);
  if (!user) return std::move(user).error();
  const pages::Lang lang = pages::page_lang(headers);
  const std::vector<auth::ScanSummaryRow> scans = auth::list_user_scans(*state.pool, user->id);
  return not_stored(html_page(pages::scans_list_page(*user, scans, lang, state.clock)));
}

Response scan_page(auth::AuthState& state, const Headers& headers, std::string_view key) {
  auto user = signed_in_user(state, headers);
  if (!user) return std::move(user).error();
  const pages::Lang lang = pages::page_lang(headers);
  std::optional<auth::ScanRow> scan = auth::find_user_scan(*state.pool, user->id, key);
  if (!scan) return not_stored(html_page(pages::message_page(kScanNotFound)));
  // The stored report is read while the earlier scan is looked up: reading is pure work on
  // the text, and each report is read once for both the comparison and the page.
  auto reading =
      std::async(std::launch::async | std::launch::deferred,
                 [&text = scan->report_json] { return auth::parse_detail_ranking(text); });
  const std::vector<auth::ScanSummaryRow> scans = auth::list_user_scans(*state.pool, user->id);
  std::optional<auth::ScanRow> before;
  const std::optional<auth::ScanSummaryRow> previous = find_previous_scan(scans, *scan);
  if (previous) before = auth::find_user_scan(*state.pool, user->id, previous->scan_key);
  std::optional<auth::DetailReport> previous_report;
  if (before) {
    if (auto read = auth::parse_detail_ranking(before->report_json))
      previous_report = std::move(*read);
  }
  auto report = reading.get();
  std::optional<pages::ScanComparison> comparison;
  if (report && previous_report) {
    comparison = pages::compare_reports(*report, *previous_report, previous->scanned_at);
  }
  return not_stored(html_page(pages::scan_detail_html(*user, *scan, report ? &*report : nullptr,
                                                      comparison, lang, state.clock)));
}

Response scan_file_page(auth::AuthState& state, const Headers& headers, std::string_view key,
                        uint64_t idx) {
  auto user = signed_in_user(state, headers);
  if (!user) return std::move(user).error();
  const pages::Lang lang = pages::page_lang(headers);
  std::optional<auth::ScanRow> scan = auth::find_user_scan(*state.pool, user->id, key);
  if (!scan) return not_stored(html_page(pages::message_page(kScanNotFound)));
  auto report = auth::parse_detail_report(scan->report_json);
  if (!report) return not_stored(html_page(pages::message_page(kScanUnreadable)));
  if (idx >= report->files.size()) {
    return not_stored(html_page(pages::message_page(kFileNotFound)));
  }
  return not_stored(
      html_page(pages::scan_file_html(*user, *scan, key, report->files[idx], lang, state.clock)));
}

}  // namespace quarn::http
