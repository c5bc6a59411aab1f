#include "auth/server/dashboard_handlers.h"

#include <cstdint>

#include "auth/core/email_confirmation.h"
#include "auth/db/scan_lists.h"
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
#include "auth/server/scan_list_body.h"

namespace quarn::server {

namespace {

constexpr std::string_view kScanNotFound = "That scan could not be found.";
constexpr std::string_view kScanUnreadable = "This scan's data could not be read.";
constexpr std::string_view kFileNotFound = "That file was not found in the scan.";

}  // namespace

http::Response dashboard_page(auth::AuthState& state, const records::UserProfile& user,
                              pages::Lang lang) {
  // Figures the database does not give show as no scans, as a failed list does.
  const db::ScanOverview overview =
      db::read_scan_overview(*state.pool, user.id, pages::kRepositoryBars, pages::kRecentScans)
          .value_or(db::ScanOverview{});
  // A failed lookup counts as confirmed: the banner shows only for a known unconfirmed address.
  // Without mail no link can be sent, so the banner and its "Send link" are not offered.
  const bool unconfirmed = state.config.smtp && !auth::email_is_confirmed(state, user.id);
  return http::not_stored(http::html_page(
      pages::dashboard_overview_of(user, overview, lang, unconfirmed, state.clock)));
}

http::Response dashboard_scans_page(std::shared_ptr<auth::AuthState> state,
                                    const records::UserProfile& user, pages::Lang lang) {
  http::Response page = http::html_page("");
  page.stream = scan_list_body(std::move(state), user, lang);
  return http::not_stored(std::move(page));
}

http::Response scan_page(auth::AuthState& state, const records::UserProfile& user, pages::Lang lang,
                         std::string_view key) {
  std::optional<db::ScanRow> scan = db::find_user_scan(*state.pool, user.id, key);
  if (!scan) return http::not_stored(http::html_page(pages::message_page(kScanNotFound)));
  // Each report is read and let go before the next is fetched: a page holds one report's text
  // at a time, and of each file only what the page shows.
  auto report = records::parse_detail_ranking(scan->report_json);
  std::string().swap(scan->report_json);
  std::optional<pages::ScanComparison> comparison;
  const std::optional<db::ScanSummaryRow> previous =
      db::find_scan_before(*state.pool, user.id, scan->repo_name, scan->scanned_at);
  if (report && previous) {
    if (std::optional<db::ScanRow> before =
            db::find_user_scan(*state.pool, user.id, previous->scan_key)) {
      auto previous_report = records::parse_detail_ranking(before->report_json);
      before.reset();
      if (previous_report) {
        comparison = pages::compare_reports(*report, *previous_report, previous->scanned_at);
      }
    }
  }
  return http::not_stored(http::html_page(pages::scan_detail_html(
      user, *scan, report ? &*report : nullptr, comparison, lang, state.clock)));
}

http::Response scan_file_page(auth::AuthState& state, const records::UserProfile& user,
                              pages::Lang lang, std::string_view key, uint64_t idx) {
  std::optional<db::ScanRow> scan = db::find_user_scan(*state.pool, user.id, key);
  if (!scan) return http::not_stored(http::html_page(pages::message_page(kScanNotFound)));
  // Every file is read and checked; only the one shown is kept.
  auto read = records::parse_detail_file(scan->report_json, idx);
  std::string().swap(scan->report_json);
  if (!read) return http::not_stored(http::html_page(pages::message_page(kScanUnreadable)));
  if (!read->file) return http::not_stored(http::html_page(pages::message_page(kFileNotFound)));
  return http::not_stored(
      http::html_page(pages::scan_file_html(user, *scan, key, *read->file, lang, state.clock)));
}

}  // namespace quarn::server
