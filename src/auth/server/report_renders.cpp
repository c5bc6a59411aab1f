#include "auth/server/report_renders.h"

#include <utility>

#include "auth/core/credentials.h"
#include "auth/server/client_address.h"
#include "auth/server/request_context.h"

namespace quarn::server {

namespace {

// A page sent while it is made, holding its place among the renders until it has been made.
class PlacedBody : public http::BodyStream {
 public:
  PlacedBody(std::shared_ptr<http::BodyStream> body, std::shared_ptr<auth::WorkSeats::Seat> seat)
      : body_(std::move(body)), seat_(std::move(seat)) {}
  // The place goes with the last part: what is left to send holds nothing of the render.
  Step next(std::string& out) override {
    const Step step = body_->next(out);
    if (step != Step::more) seat_.reset();
    return step;
  }
  std::optional<uint64_t> length() const override { return body_->length(); }
  Result<std::optional<uint64_t>, std::string> measure() override { return body_->measure(); }
  std::string failure() const override { return body_->failure(); }

 private:
  std::shared_ptr<http::BodyStream> body_;
  std::shared_ptr<auth::WorkSeats::Seat> seat_;
};

}  // namespace

http::Response render_for_user(std::shared_ptr<auth::AuthState> state, const http::Request& request,
                               RenderPage render, http::Response::Costly costly) {
  // The client's and the session's place come before the session lookup: a crowd that keeps
  // asking, from however many addresses, is refused without a trip to the database, where the
  // other users' sign-ins and pages would queue behind its lookups.
  const std::optional<std::string> token = pages::session_token_from_cookie(request.headers);
  std::optional<auth::WorkSeats::Seat> seat =
      state->renders->claim_client(request.client, client_network(request.client),
                                   token ? auth::hash_token(*token) : std::string());
  if (!seat) return service_busy(request.headers);
  auto user = signed_in_user(*state, request.headers);
  if (!user) return std::move(user).error();
  if (!state->renders->claim_account(*seat, user->id)) return service_busy(request.headers);
  http::Response answer;
  // It waits for its turn among the renders of every account: one account's crowd of pages, from
  // however many addresses, waits among itself.
  answer.charged_to = http::account_party(user->id);
  answer.costly = costly;
  // The place is held while the render waits for its turn and while it runs, and while a page
  // made as it is sent is being sent.
  answer.later = [state = std::move(state), user = std::move(user).value(),
                  lang = pages::page_lang(request.headers),
                  seat = std::make_shared<auth::WorkSeats::Seat>(std::move(*seat)),
                  render = std::move(render), costly] {
    http::Response page = render(*state, user, lang);
    if (page.stream) page.stream = std::make_shared<PlacedBody>(std::move(page.stream), seat);
    page.charged_to = http::account_party(user.id);
    page.costly = costly;
    return page;
  };
  return answer;
}

}  // namespace quarn::server
