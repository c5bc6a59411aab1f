#include "auth/server/account_settings.h"

#include <string>
#include <string_view>

#include "auth/core/account_deletion.h"
#include "auth/core/account_export.h"
#include "auth/core/accounts.h"
#include "auth/core/attempt_limiter.h"
#include "auth/pages/cookies.h"
#include "auth/pages/frame.h"
#include "auth/server/client_address.h"
#include "auth/server/login_cookies.h"
#include "auth/server/login_handlers.h"
#include "auth/server/request_context.h"
#include "common/log_line.h"
#include "common/unicode.h"

namespace quarn::server {

namespace {

constexpr int kLanguageCookieSeconds = 31536000;

// One "/" followed by neither "/" nor "\": a path of this site, never another host ("//host"
// and "/\host" are read as one by browsers). No control character can reach the Location.
bool is_local_path(std::string_view to) {
  if (to.empty() || to.front() != '/') return false;
  if (to.size() > 1 && (to[1] == '/' || to[1] == '\\')) return false;
  for (unsigned char c : to) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

namespace {

// The export document as the answer's body, made as the client takes it. It holds its place
// among the exports until its last part has been made, or the answer dropped.
class ExportBody : public http::BodyStream {
 public:
  ExportBody(auth::ExportWriter writer, auth::WorkSeats::Seat seat)
      : writer_(std::move(writer)), seat_(std::move(seat)) {}
  Step next(std::string& out) override {
    switch (writer_.next(out)) {
      case auth::ExportWriter::Step::more:
        return Step::more;
      case auth::ExportWriter::Step::done:
        seat_.reset();  // the rest in flight holds nothing of the export
        return Step::done;
      case auth::ExportWriter::Step::failed:
        break;
    }
    seat_.reset();
    return Step::failed;
  }
  // Known before the first byte, for every client: a proxy that speaks HTTP/1.0 to its own
  // client can pass it on, so that a cut export never ends there like a whole one.
  std::optional<uint64_t> length() const override { return writer_.length(); }
  std::string failure() const override { return "account export: " + writer_.failure(); }

 private:
  auth::ExportWriter writer_;
  auth::WorkSeats::Seat seat_;
};

}  // namespace

http::Response account_export(std::shared_ptr<auth::AuthState> state,
                              const http::Request& request) {
  auto user = signed_in_user(*state, request.headers);
  if (!user) return std::move(user).error();
  // A reader that stops holds its export for as long as the server waits for it: only a few
  // run at once, per client, network and account, and in all.
  std::optional<auth::WorkSeats::Seat> seat =
      state->exports->claim(request.client, client_network(request.client), user->id);
  if (!seat) return service_busy(request.headers);
  http::Response answer;
  // The document is begun, and made, in turn among the work of every account (the database's:
  // its slices of the reports).
  answer.charged_to = http::account_party(user->id);
  answer.costly = http::Response::Costly::database;
  answer.later = [state = std::move(state), id = user->id,
                  seat = std::make_shared<auth::WorkSeats::Seat>(std::move(*seat))] {
    auto writer = auth::ExportWriter::open(*state, id);
    if (!writer) {
      http::Response page = http::html_page(
          pages::message_page("The export could not be assembled just now. Please try again."));
      // The database did not answer: the status says so, and so does the log.
      if (writer.error().storage_failed) {
        log_line("account export not begun: ", writer.error().text);
        page = http::come_back_later(std::move(page));
      }
      return http::not_stored(std::move(page));
    }
    http::Response document;
    document.headers.add("Content-Type", "application/json; charset=utf-8");
    document.headers.add("Content-Disposition",
                         R"(attachment; filename="quarn-trovik-export.json")");
    // Written while it is sent: an account's reports together are megabytes to gigabytes.
    document.stream = std::make_shared<ExportBody>(std::move(*writer), std::move(*seat));
    document.charged_to = http::account_party(id);
    document.costly = http::Response::Costly::database;
    return http::not_stored(std::move(document));
  };
  return answer;
}

http::Response account_delete(auth::AuthState& state, const http::Headers& headers,
                              std::string_view client, const records::DeleteForm& form) {
  auto user = signed_in_user(state, headers);
  if (!user) return std::move(user).error();
  // The confirmation may be the password: whoever holds a session must not guess it faster
  // than a sign-in could.
  if (!auth::allow_attempt(state, client)) {
    return http::not_stored(http::html_page(pages::message_page(kTooManyAttempts)));
  }
  // Form fields arrive as valid UTF-8; the password is checked trimmed, like the address.
  auto deleted = auth::delete_account(state, user->id, trim_white_space(form.confirmation));
  if (!deleted) {
    return http::not_stored(
        http::html_page(pages::message_page(auth::user_message(deleted.error()))));
  }
  return http::html_page(
      pages::message_page("Your account and its scans have been deleted. Thank you "
                          "for trying Quarn Trovik."),
      {cleared_session_cookie(state.secure_cookies)});
}

http::Response account_name(auth::AuthState& state, const http::Headers& headers,
                            const records::NameForm& form) {
  auto user = signed_in_user(state, headers);
  if (!user) return std::move(user).error();
  // The dashboard shows the name as stored; a refusal or a failure leaves the old one.
  (void)auth::set_display_name(state, user->id, form.display_name);
  return http::redirect("/dashboard");
}

http::Response set_language(const records::LanguageForm& form) {
  const std::string_view value = form.lang == "de" ? "de" : "en";
  std::string target = "/dashboard";
  if (form.to && is_local_path(*form.to)) target = *form.to;
  std::string cookie = pages::kLangCookie;
  cookie += '=';
  cookie += value;
  cookie += "; Path=/; Max-Age=" + std::to_string(kLanguageCookieSeconds) + "; SameSite=Lax";
  return http::redirect(std::move(target), {http::Header{"Set-Cookie", std::move(cookie)}});
}

}  // namespace quarn::server
