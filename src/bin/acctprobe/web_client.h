#pragma once
// The driver's browser stand-in: form posts and plain page loads against the in-process service.
// It keeps no cookies; a check that needs the session cookie carries it by hand.
#include <optional>
#include <string>
#include <string_view>

#include "bin/acctprobe/smoke_run.h"
#include "common/result.h"
#include "http_client/client.h"

namespace quarn::acctprobe {

struct WebAnswer {
  int status = 0;
  std::string body;  // empty when the body could not be read
  // The first Set-Cookie value; empty when there is none or it holds a byte outside visible
  // ASCII and tab.
  std::string set_cookie;
};

class WebClient {
 public:
  // Follows redirects (the client's default limit) or hands a redirect answer back as it came.
  enum class Redirects { follow, manual };
  WebClient(const SmokeRun& run, Redirects redirects);

  // POST {base}{path} with the fields form-encoded in the order given, with a "cookie" header
  // when one is given.
  Result<WebAnswer, http_client::Error> post_form(std::string_view path,
                                                  const http_client::FormFields& fields,
                                                  std::optional<std::string> cookie = std::nullopt);
  // GET {base}{path}, with a "cookie" header when one is given.
  Result<WebAnswer, http_client::Error> get(std::string_view path,
                                            std::optional<std::string> cookie = std::nullopt);

 private:
  Result<WebAnswer, http_client::Error> send(const http_client::Request& request);

  std::string base_url_;
  http_client::Client client_;
};

// The "name=value" pair at the front of a Set-Cookie value: the text before its first ";", or
// all of it.
std::string cookie_pair(std::string_view set_cookie);

// The value of a step that sends a request; stops with the step's text and the error otherwise.
WebAnswer need(Result<WebAnswer, http_client::Error> answer, std::string_view step);

}  // namespace quarn::acctprobe
