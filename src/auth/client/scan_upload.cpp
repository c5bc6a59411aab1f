#include "auth/client/scan_upload.h"

#include <unordered_set>

#include "auth/client/app_api.h"
#include "auth/client/session_token.h"
#include "json/read.h"
#include "report/json_report.h"

namespace quarn::auth_client {
namespace {

void print_line(const AccountContext& ctx, const std::string& line) {
  *ctx.diagnostics << line + "\n" << std::flush;
}

bool is_deferring_status(int status) {
  return status == 401 || status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// The ids the service already holds, or none when the answer is not usable.
std::optional<std::unordered_set<std::string>> held_scan_ids(const std::string& token) {
  http_client::Request request = http_client::Request::get(app_url("/app/scans/keys"));
  request.bearer_token = token;
  auto response = new_app_client().send(request);
  if (!response || !response->is_success() || response->body_error) return std::nullopt;
  auto keys = json::from_text<std::vector<std::string>>(
      response->body, [](json::Deserializer& d, std::vector<std::string>& out) {
        return d.read_list(out, json::read_string);
      });
  if (!keys) return std::nullopt;
  return std::unordered_set<std::string>(keys->begin(), keys->end());
}

}  // namespace

json::Value upload_body(const report::ScanEntry& entry, const report::Report& report) {
  json::Value body = report::scan_entry_to_value(entry);
  body.as_object().set("report", report::report_to_value(report));
  return body;
}

UploadOutcome upload_scan(const AccountContext& ctx, const json::Value& body) {
  auto token = read_session_token(ctx);
  if (!token) return UploadOutcome::Deferred;
  http_client::Request request =
      http_client::Request::post(app_url("/app/scans")).json_body(json::to_json(body));
  request.bearer_token = std::move(*token);
  auto response = new_app_client().send(request);
  if (!response) {
    if (!response.error().is_connect() && !response.error().is_timeout()) {
      print_line(ctx, "scan upload failed: " + response.error().text());
    }
    return UploadOutcome::Deferred;
  }
  if (response->is_success()) return UploadOutcome::Uploaded;
  const std::string status = std::to_string(response->status);
  if (is_deferring_status(response->status)) {
    print_line(ctx, "scan upload deferred: server answered " + status);
    return UploadOutcome::Deferred;
  }
  print_line(ctx, "scan upload rejected: server answered " + status);
  return UploadOutcome::Rejected;
}

void sync_scans(const AccountContext& ctx, ScanHistory& history) {
  auto token = read_session_token(ctx);
  if (!token) return;
  auto held = held_scan_ids(*token);
  if (!held) return;

  int deferred_in_a_row = 0;
  int rejected = 0;
  for (const report::ScanEntry& entry : history.read_index()) {
    if (held->count(entry.id) != 0) continue;
    auto report = history.load_scan(entry.id);
    if (!report) continue;
    switch (upload_scan(ctx, upload_body(entry, *report))) {
      case UploadOutcome::Uploaded:
        deferred_in_a_row = 0;
        break;
      case UploadOutcome::Rejected:
        ++rejected;
        deferred_in_a_row = 0;
        break;
      case UploadOutcome::Deferred:
        if (++deferred_in_a_row == 3) {
          print_line(ctx, "scan sync stopped: the server is not answering");
          return;
        }
        break;
    }
  }
  if (rejected > 0) {
    print_line(ctx,
               "scan sync: " + std::to_string(rejected) + " scan(s) the server would not accept");
  }
}

}  // namespace quarn::auth_client
