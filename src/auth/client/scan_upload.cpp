/*
 * Sends stored scans to the account service and turns each answer into an outcome plus a reason a
 * person can read. sync_scans fetches the ids the service holds, then builds a body for each
 * missing scan and passes it to upload_scan, one at a time. Both paths read the session token from
 * its file and check for a foreign local service before anything is sent. Short lines go to the
 * diagnostics stream, while the longer reasons travel back in the results.
 */
#include "auth/client/scan_upload.h"

#include <cstdio>
#include <unordered_set>

#include "auth/client/app_api.h"
#include "auth/client/base_url.h"
#include "auth/client/listener_owner.h"
#include "auth/client/session_token.h"
#include "json/read.h"
#include "report/json_report.h"

namespace quarn::auth_client {
namespace {

// The body of the service's own refusal of an upload larger than its route takes; a proxy in
// front of it answers 413 with a page of its own.
constexpr std::string_view kOwnSizeRefusal = "Failed to buffer the request body";

void print_line(const AccountContext& ctx, const std::string& line) {
  *ctx.diagnostics << line + "\n" << std::flush;
}

// A reason is a clause the window and scripts/run end themselves.
std::string as_clause(std::string sentence) {
  // Callers put their own full stop after a reason; without this a sentence would end in two.
  if (sentence.ends_with('.')) sentence.pop_back();
  return sentence;
}

// These answers concern the session or the moment, not the scan itself, so the same body may be
// accepted later. Any other failure status, such as 400 or 413, counts as a rejection.
bool is_deferring_status(int status) {
  return status == 401 || status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// Below 1 MiB the size is rounded up to whole KiB, so 1500 bytes read "2 KiB" and one byte is
// never "0 KiB"; from 1 MiB on it has one decimal, so 5767168 bytes read "5.5 MiB".
std::string size_text(size_t bytes) {
  char text[32];
  if (bytes < (size_t{1} << 20)) {
    std::snprintf(text, sizeof text, "%zu KiB", (bytes + 1023) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  }
  return text;
}

// Why a request did not reach the service, as a person reads it.
std::string unsent_reason(const http_client::Error& error) {
  // Tested first, so that a certificate problem keeps its own text even if the error also counts
  // as a failure to connect.
  if (error.untrusted_certificate) return error.text();
  if (error.kind == http_client::ErrorKind::Refused) return as_clause(error.text());
  if (error.is_timeout()) return "the account service at " + server_base_url() + " did not answer";
  if (error.is_connect())
    return "the account service at " + server_base_url() + " cannot be reached";
  return error.text();
}

// Starts from the status line, as in "the account service answered 503 Service Unavailable", and
// adds advice for 401 and 413 only. `body_bytes` is the size of the request that was sent and is
// used for 413 alone.
std::string status_reason(const http_client::Response& response, size_t body_bytes) {
  std::string answered = "the account service answered " + std::to_string(response.status);
  if (!response.reason.empty()) answered += " " + response.reason;
  if (response.status == 401) return answered + ": the stored session has ended; sign in again";
  if (response.status != 413) return answered;
  // Both senders of a 413 need a different remedy: a smaller report when the service itself
  // refused, a higher limit when a proxy did.
  if (response.body.starts_with(kOwnSizeRefusal)) {
    return "the scan (" + size_text(body_bytes) +
           " to send) is larger than the account service accepts; fewer files in the report "
           "(topN) make it smaller";
  }
  return "a proxy in front of the account service refused the scan (" + size_text(body_bytes) +
         " to send) as too large (413): raise that proxy's limit on request bodies to at least "
         "8 MiB, what the account service accepts (nginx: client_max_body_size)";
}

// The ids the service already holds, or why they did not come.
Result<std::unordered_set<std::string>> held_scan_ids(const AccountContext& ctx,
                                                      const std::string& token) {
  // Checked before the request is built, because the request carries the session token.
  if (auto foreign = foreign_local_service(server_base_url())) return err(std::move(*foreign));
  http_client::Request request = http_client::Request::get(app_url("/app/scans/keys"));
  request.bearer_token = token;
  auto response = new_app_client().send(request);
  if (!response) {
    if (response.error().untrusted_certificate) {
      print_line(ctx, "scan sync failed: " + response.error().text());
    }
    return err(unsent_reason(response.error()));
  }
  if (!response->is_success()) return err(status_reason(*response, 0));
  std::string unreadable = "the account service's list of the scans it holds did not read";
  // A list cut short must not be used: scans missing from it would look as if the service did not
  // hold them and would be sent again.
  if (response->body_error) return err(std::move(unreadable));
  auto keys = json::from_text<std::vector<std::string>>(
      response->body, [](json::Deserializer& d, std::vector<std::string>& out) {
        return d.read_list(out, json::read_string);
      });
  if (!keys) return err(std::move(unreadable));
  return std::unordered_set<std::string>(keys->begin(), keys->end());
}

}  // namespace

json::Value upload_body(const report::ScanEntry& entry, const report::Report& report) {
  json::Value body = report::scan_entry_to_value(entry);
  // Added to the entry's own object, so the entry's fields and "report" sit side by side at the
  // top level.
  body.as_object().set("report", report::report_to_value(report));
  return body;
}

UploadResult upload_scan(const AccountContext& ctx, const json::Value& body) {
  auto token = read_session_token(ctx);
  // The one result with `signed_in` false; the others leave it at its default of true. The token
  // is read anew for each upload, so a sign-out during a sync turns the remaining scans into
  // deferrals.
  if (!token) return {UploadOutcome::Deferred, "not signed in", false};
  if (auto foreign = foreign_local_service(server_base_url())) {
    print_line(ctx, "scan upload failed: " + *foreign);
    return {UploadOutcome::Deferred, as_clause(std::move(*foreign))};
  }
  std::string text = json::to_json(body);
  // Taken before the text is moved into the request; status_reason needs it for a 413.
  const size_t body_bytes = text.size();
  http_client::Request request =
      http_client::Request::post(app_url("/app/scans")).json_body(std::move(text));
  request.bearer_token = std::move(*token);
  auto response = new_app_client().send(request);
  if (!response) {
    const http_client::Error& error = response.error();
    // Not reaching the service is no news while it is stopped; a certificate it is not trusted
    // with is: the user has to act on it.
    if (error.untrusted_certificate || (!error.is_connect() && !error.is_timeout())) {
      print_line(ctx, "scan upload failed: " + error.text());
    }
    return {UploadOutcome::Deferred, unsent_reason(error)};
  }
  if (response->is_success()) return {UploadOutcome::Uploaded, ""};
  const std::string status = std::to_string(response->status);
  std::string reason = status_reason(*response, body_bytes);
  if (is_deferring_status(response->status)) {
    print_line(ctx, "scan upload deferred: server answered " + status);
    return {UploadOutcome::Deferred, std::move(reason)};
  }
  std::string line = "scan upload rejected: server answered " + status;
  // Only a 413 gets its reason on the diagnostics line, since that reason says what to change; for
  // other rejections the caller gets it in the result.
  if (response->status == 413) line += ": " + reason;
  print_line(ctx, line);
  return {UploadOutcome::Rejected, std::move(reason)};
}

Status sync_scans(const AccountContext& ctx, ScanHistory& history) {
  auto token = read_session_token(ctx);
  // Being signed out is a success here, not an error.
  if (!token) return {};
  auto held = held_scan_ids(ctx, *token);
  if (!held) {
    std::string why = std::move(held).error();
    // The reason may be a clause or a whole sentence, so the full stop is added only where it is
    // lacking.
    if (!why.ends_with('.')) why += '.';
    return err("Could not sync the scans: " + why);
  }

  // Counts the present run of deferrals only, while `deferred` counts them all for the closing
  // message.
  int deferred_in_a_row = 0;
  int deferred = 0;
  int rejected = 0;
  int unreadable = 0;
  std::string last_refusal;
  std::string last_unreadable;
  std::string last_deferral;
  for (const report::ScanEntry& entry : history.read_index()) {
    if (held->count(entry.id) != 0) continue;
    auto report = history.load_scan(entry.id);
    if (!report) {
      // An unreadable scan does not end the sync, and it leaves the run of deferrals as it was,
      // since the service was not asked.
      ++unreadable;
      last_unreadable = std::move(report).error();
      continue;
    }
    UploadResult upload = upload_scan(ctx, upload_body(entry, *report));
    switch (upload.outcome) {
      case UploadOutcome::Uploaded:
        deferred_in_a_row = 0;
        break;
      case UploadOutcome::Rejected:
        ++rejected;
        last_refusal = std::move(upload.reason);
        // A refusal is still an answer from the service, so it breaks the run just as an upload
        // does.
        deferred_in_a_row = 0;
        break;
      case UploadOutcome::Deferred:
        ++deferred;
        // Deferred, uploaded, deferred, deferred goes on; one more deferral makes three in a row
        // and ends the sync, so a service that is down does not cost a time-out for every stored
        // scan.
        if (++deferred_in_a_row == 3) {
          print_line(ctx, "scan sync stopped: the server is not answering");
          return err("The scan sync stopped: " + upload.reason + ". A later sync tries again.");
        }
        last_deferral = std::move(upload.reason);
        break;
    }
  }
  // A scan that did not get there is no success, whether the service refused it or put it off:
  // the answer says so for each kind, so that a script that syncs learns its scans are not all
  // on the service.
  std::string missing;
  if (unreadable > 0) {
    // The load error may already end in a full stop, and one is added after it below.
    if (last_unreadable.ends_with('.')) last_unreadable.pop_back();
    missing = std::to_string(unreadable) +
              " stored scan(s) could not be read and were not sent: " + last_unreadable + ".";
  }
  if (rejected > 0) {
    print_line(ctx,
               "scan sync: " + std::to_string(rejected) + " scan(s) the server would not accept");
    if (!missing.empty()) missing += ' ';
    missing += std::to_string(rejected) + " scan(s) were not accepted: " + last_refusal + ".";
  }
  if (deferred > 0) {
    if (!missing.empty()) missing += ' ';
    missing += std::to_string(deferred) + " scan(s) were not sent now: " + last_deferral +
               ". A later sync sends them.";
  }
  // Filled by any of the three kinds, so success means that every scan in the index was either
  // held already or uploaded in this run.
  if (!missing.empty()) return err(std::move(missing));
  return {};
}

}  // namespace quarn::auth_client
