#pragma once
// Looks at a request head's raw text before it is parsed: what the parser would take without a
// word, or report as the same fault as another.
#include <cstddef>
#include <string_view>

namespace quarn::http {

// Whether the head, as far as it has arrived (`received` may run on into the body), holds a line
// that begins with a space or tab: a folded header line (obs-fold, RFC 9112 section 5.2), which
// the parser would join to the line before it. The service refuses it with 400.
bool has_folded_line(std::string_view received);

// Whether the request line has ended within the first `limit` bytes: a head over the size limit
// without it is a request line too long (414), else its header fields are (431).
bool request_line_ended(std::string_view received, std::size_t limit);

}  // namespace quarn::http
