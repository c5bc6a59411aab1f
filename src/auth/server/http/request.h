#pragma once
// A request as the handlers see it, independent of the server library.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auth/server/http/headers.h"
#include "auth/server/http/ip_address.h"
#include "common/log_line.h"

namespace quarn::http {

// HEAD reaches the handler of the GET route; the server drops the answer's body.
enum class Method { get, head, post, other };

struct Request {
  Method method = Method::get;
  std::string path;   // as received: still percent-encoded, without the query
  std::string query;  // the text after '?', without it; empty when there is none
  Headers headers;
  // Absent when the server was started without peer addresses.
  std::optional<IpAddress> peer;
  // The key the server tells this request's client apart by (the attempt limiter's): its
  // address, or behind a believed proxy the address the proxy forwarded.
  std::string client;
  // Named segments of the matched route, still percent-encoded (see path_text in extract.h).
  std::vector<std::pair<std::string, std::string>> path_params;
  // Read only for routes that declare a body.
  std::string body;
  // Whom the request's costly work and its body are charged to once its admission check has
  // found its account (an account party), instead of its client and network; empty before.
  std::string charged_to;
};

// What a log line about the request names of it: its client, method and path.
inline LogRequest log_request(const Request& request) {
  static constexpr const char* kMethods[] = {"GET", "HEAD", "POST", "OTHER"};
  return LogRequest{request.client, kMethods[static_cast<int>(request.method)], request.path};
}

}  // namespace quarn::http
