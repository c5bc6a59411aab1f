/*
 * Turns an Error into its one-line message and builds the error for a body that could not be read.
 * The message leaves out detail and limit, and Connect, Timeout and Request read alike, so code
 * that has to tell them apart must look at the fields.
 */
#include "http_client/error.h"

namespace quarn::http_client {

std::string Error::text() const {
  std::string out;
  switch (kind) {
    case ErrorKind::Builder:
      out = "builder error";
      break;
    case ErrorKind::Connect:
    case ErrorKind::Timeout:
    case ErrorKind::Request:
      out = "error sending request";
      break;
    case ErrorKind::Redirect:
      out = "error following redirect";
      break;
    case ErrorKind::Status:
      // A 404 with the reason "Not Found" reads "HTTP status client error (404 Not Found)".
      out = status < 500 ? "HTTP status client error (" : "HTTP status server error (";
      out += std::to_string(status);
      if (!reason.empty()) out += ' ' + reason;
      out += ')';
      break;
    case ErrorKind::Decode:
      return "error decoding response body";
    case ErrorKind::Refused:
      return refusal;
  }
  if (!url.empty()) out += " for url (" + url + ")";
  if (untrusted_certificate) out += ": the server's certificate was not trusted";
  return out;
}

Error decode_error(std::string detail) {
  return Error{.kind = ErrorKind::Decode, .detail = std::move(detail)};
}

}  // namespace quarn::http_client
