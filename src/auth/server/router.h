#pragma once
// Routing by method and exact, case-sensitive path with named segments (":key" matches one
// whole non-empty segment). GET routes also answer HEAD. Routes declare the body they read;
// the server reads no other body.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/server/client_address.h"
#include "auth/server/http/request.h"
#include "auth/server/http/response.h"

namespace quarn::server {

using Handler = std::function<http::Response(http::Request&)>;
// A look at a request's head before its body is read: an answer given is sent instead.
using HeadCheck = std::function<std::optional<http::Response>(const http::Request&)>;
// A look at a request's head that may find whom it is charged to (Request::charged_to): an answer
// given is sent instead.
using Admission = std::function<std::optional<http::Response>(http::Request&)>;
// Whether a request may run on the I/O thread, whatever the route's own placement says.
using QuickWhen = std::function<bool(const http::Request&)>;

enum class BodyKind { none, form, json };

// Where a handler runs. Handlers that may wait (database, network, files) run on the worker
// pool; a handler that only formats what it already holds (the service status, a fixed page)
// may run on the connection's I/O thread and save two thread hand-offs. A handler that spends
// long on the processor with a large body (decoding a scan upload) runs on a small pool of its
// own: a crowd of such requests, signed in or not, then waits among itself instead of holding
// up every other route. A handler that reads files but never waits for the database (downloads,
// the update feed) runs on a small pool of its own too: when the database stalls, every worker
// may be waiting for it, and these routes still answer.
enum class Work { blocking, quick, bulk, files };

inline constexpr std::size_t kDefaultBodyLimit = 2 * 1024 * 1024;

struct Route {
  http::Method method = http::Method::get;  // get or post
  BodyKind body = BodyKind::none;
  std::size_t body_limit = kDefaultBodyLimit;
  Handler handler;
  Work work = Work::blocking;
  HeadCheck before_body;  // may be empty; runs on the I/O thread, before the body's own headers
  // may be empty; runs on the worker pool (it may wait: a session lookup) once the head's other
  // refusals are passed and before the body is read or "100 Continue" sent
  Admission admit;
  QuickWhen quick_when;  // may be empty
};

// What the router makes of one request line.
struct Resolution {
  enum class Outcome { found, not_found, method_not_allowed } outcome = Outcome::not_found;
  const Route* route = nullptr;                             // when found
  std::vector<std::pair<std::string, std::string>> params;  // when found; still encoded
  std::string allow;                                        // when method_not_allowed
};

class Router {
 public:
  Router& get(std::string_view pattern, Handler handler, Work work = Work::blocking);
  Router& post(std::string_view pattern, Handler handler, BodyKind body = BodyKind::none,
               std::size_t body_limit = kDefaultBodyLimit, Work work = Work::blocking);

  // Gives every POST route registered so far whose pattern does not start with `except` the
  // check, run on the request's head before its body is read.
  Router& check_posts(const HeadCheck& check, std::string_view except);
  // Gives the route of `pattern` and `method` an admission check (Route::admit).
  Router& admit(http::Method method, std::string_view pattern, Admission check);
  // Lets the GET route of `pattern` run on the I/O thread for requests that `quick` accepts.
  Router& quick_when(std::string_view pattern, QuickWhen quick);

  // How the server tells clients apart for what they share (the body budget, connection slots,
  // the attempt limiter): the key it gives each request (Request::client).
  Router& key_clients(ClientKeying keying);
  const ClientKeying& client_keying() const { return keying_; }

  Resolution resolve(http::Method method, std::string_view path) const;
  std::size_t route_count() const;

 private:
  struct Segment {
    std::string text;
    bool param = false;
  };
  struct PathEntry {
    std::string pattern;
    std::vector<Segment> segments;
    std::vector<Route> routes;  // in registration order
  };
  Router& add(std::string_view pattern, Route route);
  Route& route_of(http::Method method, std::string_view pattern);
  bool matches(const PathEntry& entry, std::string_view path,
               std::vector<std::pair<std::string, std::string>>* params) const;

  std::vector<PathEntry> paths_;
  ClientKeying keying_;
};

}  // namespace quarn::server
