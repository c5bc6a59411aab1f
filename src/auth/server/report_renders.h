#pragma once
// Pages whose cost grows with what an account stores (a scan and its files: megabytes of text
// each; the overview and the list of all its scans) are made on the server's pool of heavy work,
// charged to the account, by requests that hold a place among the renders (AuthState's
// `renders`: a few per client, network and account, a bounded number in all). The crowd of one
// client or account then waits among itself or is told the service is busy, while the other
// pages keep the workers, and what the renders hold stays bounded.
#include <functional>
#include <memory>

#include "auth/core/auth_state.h"
#include "auth/pages/cookies.h"
#include "auth/records/app_records.h"
#include "auth/server/http/request.h"
#include "auth/server/http/response.h"

namespace quarn::server {

using RenderPage = std::function<http::Response(auth::AuthState& state,
                                                const records::UserProfile& user, pages::Lang)>;

// The signed-in user's page, made by `render` on the pool of heavy work; without a live session
// the redirect to /login, and the busy page (503, Retry-After) when the session lookup failed or
// no place is free for the client, its network, the account or at all (a client with no place
// left is refused before its session is looked up). A page made while it is sent (a stream)
// keeps its place until it has been sent.
// `costly`: what the page costs (Response::costly), where it takes its turns.
http::Response render_for_user(std::shared_ptr<auth::AuthState> state, const http::Request& request,
                               RenderPage render,
                               http::Response::Costly costly = http::Response::Costly::processor);

}  // namespace quarn::server
