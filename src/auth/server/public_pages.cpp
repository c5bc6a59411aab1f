/*
 * Answers the pages that need no sign-in. Of these, only the landing page looks up the session's
 * user. The legal pages share one helper that takes two titles and a body builder, while the
 * download and update functions pass on what the release helpers give them.
 */
#include "auth/server/public_pages.h"

#include "auth/pages/cookies.h"
#include "auth/pages/landing_page.h"
#include "auth/pages/legal_pages.h"
#include "auth/pages/release_download.h"
#include "auth/pages/release_files.h"
#include "auth/records/app_records_json.h"
#include "auth/server/request_context.h"
#include "auth/server/update_feed.h"

namespace quarn::server {

namespace {

using BodyBuilder = std::string (*)(const pages::OptionalLegal&, pages::Lang);

// The language is read once and used for title, body and frame, so the three agree on a page.
http::Response legal(const auth::AuthState& state, const http::Headers& headers,
                     std::string_view en_title, std::string_view de_title, BodyBuilder body) {
  const pages::Lang lang = pages::page_lang(headers);
  return http::html_page(pages::legal_page(lang == pages::Lang::de ? de_title : en_title,
                                           body(state.config.legal, lang), lang));
}

}  // namespace

http::Response landing_page(auth::AuthState& state, const http::Headers& headers) {
  auto user = current_user(state, headers);
  // The outer result tells whether the lookup worked, the inner optional whether someone is signed
  // in. A failed lookup must not show the signed-out page.
  if (!user) return service_busy(headers);
  if (!*user) return http::html_page(pages::landing_html(std::nullopt));
  // Only the page with a name is marked as not to be stored: a cache could otherwise show it to
  // someone else.
  return http::not_stored(http::html_page(pages::landing_html((*user)->display_name)));
}

http::Response imprint_page(const auth::AuthState& state, const http::Headers& headers) {
  return legal(state, headers, "Imprint", "Impressum", pages::imprint_body);
}

http::Response privacy_page(const auth::AuthState& state, const http::Headers& headers) {
  return legal(state, headers, "Privacy", "Datenschutz", pages::operator_address);
}

http::Response terms_page(const auth::AuthState& state, const http::Headers& headers) {
  return legal(state, headers, "Terms", "AGB", pages::operator_name_or_todo);
}

http::Response download_installer() { return pages::serve_release_file(pages::kInstallerName); }

http::Response release_file(std::string_view file) { return pages::serve_release_file(file); }

http::Response update_check(const http::Request& request, std::string_view target,
                            std::string_view current) {
  std::optional<records::UpdateOffer> offer = update_offer_for(
      load_release_file(pages::updates_file_path(), http::log_request(request)), target, current);
  // Whatever the reason for having no offer, the client sees the same 204.
  if (!offer) return http::status_only(204);
  return http::json_text(records::to_json(*offer));
}

}  // namespace quarn::server
