/*
 * Keeps one entry per pattern, split into segments when it is registered, with the routes for its
 * methods. Resolving a request picks the best entry by path first and only then looks for the
 * method, which is how an unknown path and a wrong method are told apart. The setters for checks
 * change routes that are already there, so they have to follow the registration.
 */
#include "auth/server/router.h"

#include <cassert>
#include <cstdlib>

namespace quarn::server {

namespace {

// "/a/:b/c" -> "a", ":b", "c"; "/" -> one empty segment.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> out;
  // No segments at all: this matches no entry, since add() requires each pattern to have at least
  // one.
  if (path.empty() || path.front() != '/') return out;
  path.remove_prefix(1);
  while (true) {
    std::size_t slash = path.find('/');
    // A trailing slash leaves an empty last segment: "/a/" gives "a" and "", so it matches neither
    // "/a" nor "/a/:b".
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

const char* method_names(http::Method m) { return m == http::Method::get ? "GET, HEAD" : "POST"; }

}  // namespace

Router& Router::get(std::string_view pattern, Handler handler, Work work) {
  return add(pattern, Route{http::Method::get,
                            BodyKind::none,
                            kDefaultBodyLimit,
                            std::move(handler),
                            work,
                            {},
                            {},
                            {}});
}

Router& Router::post(std::string_view pattern, Handler handler, BodyKind body,
                     std::size_t body_limit, Work work) {
  return add(pattern,
             Route{http::Method::post, body, body_limit, std::move(handler), work, {}, {}, {}});
}

Router& Router::check_posts(const HeadCheck& check, std::string_view except) {
  for (PathEntry& entry : paths_) {
    // An empty prefix starts every pattern and would exempt them all.
    if (entry.pattern.starts_with(except)) continue;
    for (Route& route : entry.routes) {
      if (route.method == http::Method::post) route.before_body = check;
    }
  }
  return *this;
}

Route& Router::route_of(http::Method method, std::string_view pattern) {
  for (PathEntry& entry : paths_) {
    if (entry.pattern != pattern) continue;
    for (Route& route : entry.routes) {
      if (route.method == method) return route;
    }
  }
  assert(false && "no such route");
  // Stops the program where asserts are compiled out too, so a mistyped pattern cannot leave a
  // check silently unattached.
  std::abort();
}

Router& Router::admit(http::Method method, std::string_view pattern, Admission check) {
  route_of(method, pattern).admit = std::move(check);
  return *this;
}

Router& Router::quick_when(std::string_view pattern, QuickWhen quick) {
  route_of(http::Method::get, pattern).quick_when = std::move(quick);
  return *this;
}

Router& Router::key_clients(ClientKeying keying) {
  keying_ = std::move(keying);
  return *this;
}

Router& Router::add(std::string_view pattern, Route route) {
  for (PathEntry& entry : paths_) {
    // Compared as text: GET and POST of one path must spell it alike, parameter names included, to
    // share an entry. With "/a/:b" and "/a/:c" there would be two, and resolve() would look only
    // at the first.
    if (entry.pattern != pattern) continue;
    for ([[maybe_unused]] const Route& r : entry.routes) assert(r.method != route.method);
    entry.routes.push_back(std::move(route));
    return *this;
  }
  PathEntry entry;
  entry.pattern = std::string(pattern);
  for (std::string_view s : split_path(pattern)) {
    // The colon is dropped here, so handlers ask for "file", not ":file".
    bool param = s.starts_with(':');
    entry.segments.push_back(Segment{std::string(param ? s.substr(1) : s), param});
  }
  assert(!entry.segments.empty());
  entry.routes.push_back(std::move(route));
  paths_.push_back(std::move(entry));
  return *this;
}

bool Router::matches(const PathEntry& entry, std::string_view path,
                     std::vector<std::pair<std::string, std::string>>* params) const {
  std::vector<std::string_view> segments = split_path(path);
  if (segments.size() != entry.segments.size()) return false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = entry.segments[i];
    // A named segment takes any text but the empty one; fixed text must be equal.
    if (s.param ? segments[i].empty() : segments[i] != s.text) return false;
  }
  if (params) {
    params->clear();
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (entry.segments[i].param) params->emplace_back(entry.segments[i].text, segments[i]);
    }
  }
  return true;
}

Resolution Router::resolve(http::Method method, std::string_view path) const {
  Resolution res;
  // A path that matches a pattern with fixed text there wins over one that matches a named
  // segment, whatever the registration order.
  const PathEntry* best = nullptr;
  std::size_t best_literals = 0;
  for (const PathEntry& entry : paths_) {
    if (!matches(entry, path, nullptr)) continue;
    std::size_t literals = 0;
    for (const Segment& s : entry.segments) literals += s.param ? 0 : 1;
    // For "/a/b", the pattern "/a/b" counts 2 and beats "/a/:x" with 1. On a tie, as between
    // "/a/:x" and "/:y/b", the strict comparison keeps the one registered first.
    if (!best || literals > best_literals) best = &entry, best_literals = literals;
  }
  if (!best) return res;

  http::Method wanted = method == http::Method::head ? http::Method::get : method;
  for (const Route& route : best->routes) {
    if (route.method != wanted) continue;
    res.outcome = Resolution::Outcome::found;
    // Points into the router's own vectors, so adding routes later may leave it dangling.
    // Registration has to be finished before requests are resolved.
    res.route = &route;
    matches(*best, path, &res.params);
    return res;
  }
  // Lists the methods of the chosen entry only: GET on /register allows "POST", and a path with
  // both routes gives "GET, HEAD, POST" if GET was registered first.
  res.outcome = Resolution::Outcome::method_not_allowed;
  for (const Route& route : best->routes) {
    if (!res.allow.empty()) res.allow += ", ";
    res.allow += method_names(route.method);
  }
  return res;
}

std::size_t Router::route_count() const {
  std::size_t n = 0;
  for (const PathEntry& entry : paths_) n += entry.routes.size();
  return n;
}

}  // namespace quarn::server
