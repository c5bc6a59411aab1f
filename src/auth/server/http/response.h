#pragma once
// Answers as the handlers give them, and the answer forms every handler uses.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/server/http/headers.h"
#include "common/result.h"

namespace quarn::http {

// A body made while it is sent, for an answer too large to hold whole (the account export, a
// release file). The server calls next() on a worker, one part at a time, as the client takes the
// parts before (the first, of an answer made on the database's pool, with the answer:
// with_first_part).
class BodyStream {
 public:
  enum class Step {
    more,    // a part was appended; call again
    done,    // the body is complete (a last part may have been appended)
    failed,  // the body cannot be completed: the answer is cut off, never ended as if whole
  };
  virtual ~BodyStream() = default;
  // Appends the next part to `out`.
  virtual Step next(std::string& out) = 0;
  // The body's whole length when it is known before it is made: the answer then carries it as
  // its Content-Length and is not chunked. A body that comes out shorter is cut off.
  virtual std::optional<uint64_t> length() const { return std::nullopt; }
  // The length for a client that cannot take chunks (HTTP/1.0), where a body ended by closing the
  // connection would look whole even when it was cut: found before the first byte, for example by
  // making the body once without keeping it. None: this stream cannot tell (such a client is
  // refused); an error says why it could not be found.
  virtual Result<std::optional<uint64_t>, std::string> measure() { return length(); }
  // Why the body could not be completed, once next() has said so; for the server's log.
  virtual std::string failure() const { return {}; }
  // Whether next() hands over a part made already (it needs no turn on a pool).
  virtual bool ready() const { return false; }
};

// `body` with its first part made now, in the turn that made the answer: the client's first
// byte then waits for one turn, not two. Not for a body still to be measured (measure()), nor
// for one whose parts are each long work.
std::shared_ptr<BodyStream> with_first_part(std::shared_ptr<BodyStream> body);

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, the body is this stream's, sent as it is made; `body` is not sent.
  std::shared_ptr<BodyStream> stream;
  // When set, the answer is the one this work gives, made on the server's small pool of heavy
  // work (reading a stored report): a handler that has checked the request and taken its place
  // hands the costly rest on, and a crowd of such answers waits among itself instead of holding
  // the workers every other page needs. What it captures lives until it has run.
  std::function<Response()> later;
  // Whom the costly rest (`later`, a stream's parts) is charged to: the signed-in account it is
  // made for (account_party), so that its turns are that account's among all accounts; empty:
  // the client.
  std::string charged_to;
  // What the costly rest costs, and so where it takes its turns: the processor's time (a stored
  // report read into a page), on the small pool of heavy work; or the database's (lists of scans,
  // the export's slices), on a small pool of its own.
  enum class Costly { processor, database };
  Costly costly = Costly::processor;
};

// The party an account's costly work is charged to.
std::string account_party(uint64_t account);

inline constexpr const char* kHtmlType = "text/html; charset=utf-8";
inline constexpr const char* kPlainType = "text/plain; charset=utf-8";
inline constexpr const char* kJsonType = "application/json";

// Status 200, Content-Type text/html, plus any added headers (Set-Cookie).
Response html_page(std::string page, std::vector<Header> added = {});
// 303 See Other with Location and an empty body, plus any added headers (Set-Cookie).
Response redirect(std::string location, std::vector<Header> added = {});
// Status 200 with an already written compact JSON text.
Response json_text(std::string json);
// A bare status with an empty body.
Response status_only(int status);
// A refusal or failure text (Content-Type text/plain; charset=utf-8).
Response plain_text(int status, std::string text);

// The Date header's value (RFC 9110 IMF-fixdate): "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(int64_t unix_seconds);

// The answer as a 503 that asks the client to come back in a few seconds (Retry-After).
Response come_back_later(Response response);

// Marks an answer that no cache may keep: a page of a signed-in user, the account export.
Response not_stored(Response response);

// What the server sends for a handler's answer: an answer carrying a header name that is no
// token, or a value with a control character other than tab, becomes the 500 "failed to parse
// header value" (so a handler can never split or inject headers). An answer that sets a cookie
// is never stored by a cache (a shared cache would hand one visitor's session to the next).
Response checked_for_sending(Response response);

}  // namespace quarn::http
