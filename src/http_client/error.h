#pragma once
// Failures of one HTTP exchange and the texts users see for them. The texts are fixed: callers
// show them unchanged, and some callers tell connection failures and time-outs apart.
#include <string>

namespace quarn::http_client {

enum class ErrorKind {
  Builder,   // the address is not a usable http or https URL
  Connect,   // name resolution, TCP connection or TLS handshake failed
  Timeout,   // the time limit expired, or the system reported a timed-out operation
  Request,   // any other failure before an answer status arrived
  Redirect,  // a redirect could not be followed
  Status,    // an answer status of 400-599, made an error by `status_error`
  Decode,    // the body could not be read, or is not what the caller expected
  Refused,   // the client's connection check refused the connection: nothing was sent
};

struct Error {
  ErrorKind kind = ErrorKind::Request;
  std::string url;      // the request's address; empty when it is not known
  int status = 0;       // Status only
  std::string reason;   // Status only: the server's phrase, or the registered one
  std::string detail;   // the underlying cause, for diagnostics; never part of `text()`
  std::string refusal;  // Refused only: the check's sentence, which is the whole of `text()`
  // Set when a limit ended the request: one of the client's own (`ClientOptions`), the time
  // limit (`total`), or the request's body receiver, which refused a part (`receiver`).
  enum class Limit { none, body_size, stall, total, receiver } limit = Limit::none;
  // Connect only: the TLS handshake failed because the server's certificate was not trusted
  // (no trusted issuer, another name, expired, revoked).
  bool untrusted_certificate = false;

  // "builder error", "error sending request for url (...)", "HTTP status client error
  // (404 Not Found) for url (...)", "error decoding response body", ...; an untrusted
  // certificate adds ": the server's certificate was not trusted". A refusal reads as the
  // check's own sentence.
  std::string text() const;
  bool is_connect() const { return kind == ErrorKind::Connect; }
  bool is_timeout() const { return kind == ErrorKind::Timeout; }
};

Error decode_error(std::string detail = {});

}  // namespace quarn::http_client
