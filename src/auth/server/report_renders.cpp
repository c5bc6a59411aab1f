#include "auth/server/report_renders.h"

#include <utility>

#include "auth/server/request_context.h"

namespace quarn::http {

Response render_for_user(std::shared_ptr<auth::AuthState> state, const Request& request,
                         RenderPage render) {
  // The client's place comes before the session lookup: a crowd that keeps asking is refused
  // without a trip to the database, where the other users' sign-ins and pages would queue
  // behind its lookups.
  std::optional<auth::WorkSeats::Seat> seat = state->renders->claim_client(request.client);
  if (!seat) return service_busy(request.headers);
  auto user = signed_in_user(*state, request.headers);
  if (!user) return std::move(user).error();
  if (!state->renders->claim_account(*seat, user->id)) return service_busy(request.headers);
  Response answer;
  // It waits for its turn among the renders of every account: one account's crowd of pages, from
  // however many addresses, waits among itself.
  answer.charged_to = account_party(user->id);
  // The place is held while the render waits for its turn and while it runs.
  answer.later = [state = std::move(state), user = std::move(user).value(),
                  lang = pages::page_lang(request.headers),
                  seat = std::make_shared<auth::WorkSeats::Seat>(std::move(*seat)),
                  render = std::move(render)] { return render(*state, user, lang); };
  return answer;
}

}  // namespace quarn::http
