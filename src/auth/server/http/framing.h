#pragma once
// Whether a request head frames its body in the one way every HTTP reader agrees on (RFC 9112).
// A proxy in front of the service that read the framing differently from us would let the bytes
// after one request run as another (request smuggling), so any doubt ends the connection.
#include "auth/server/http/headers.h"

namespace quarn::http {

enum class Framing {
  sound,
  // 400 and close: a Transfer-Encoding whose last coding is not chunked, or that names chunked
  // twice, or that comes with a Content-Length or on an HTTP/1.0 request; no Host on HTTP/1.1,
  // or more than one Host.
  faulty,
  // 501 and close: chunked, but after a coding the service cannot undo (gzip, ...).
  unsupported_coding,
};

// `version` as 10 for HTTP/1.0 and 11 for HTTP/1.1.
Framing check_framing(unsigned version, const Headers& headers);

}  // namespace quarn::http
