/*
 * Judges from the headers alone whether a request's framing leaves room for doubt. One pass counts
 * Host lines, notes a Content-Length and gathers the transfer codings, and the checks follow.
 * Faults are ruled out before an unsupported coding is reported, so a head with both is faulty.
 */
#include "auth/server/http/framing.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace quarn::http {

Framing check_framing(unsigned version, const Headers& headers) {
  std::size_t hosts = 0;
  bool has_length = false, has_coding_header = false;
  // The codings of every Transfer-Encoding line in order: several lines are one list.
  std::vector<std::string_view> codings;
  for (const Header& h : headers.items()) {
    if (equals_ignoring_ascii_case(h.name, "host")) {
      ++hosts;
    } else if (equals_ignoring_ascii_case(h.name, "content-length")) {
      has_length = true;
    } else if (equals_ignoring_ascii_case(h.name, "transfer-encoding")) {
      has_coding_header = true;
      std::string_view rest = h.value;
      while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view item = trim_blanks(rest.substr(0, comma));
        // Empty items are skipped: "gzip,, chunked" gives two codings, while a value of commas
        // alone gives none and is faulty below.
        if (!item.empty()) codings.push_back(item);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      }
    }
  }
  if (hosts > 1 || (hosts == 0 && version >= 11)) return Framing::faulty;
  if (!has_coding_header) return Framing::sound;
  if (version < 11 || has_length || codings.empty()) return Framing::faulty;
  if (!equals_ignoring_ascii_case(codings.back(), "chunked")) return Framing::faulty;
  // The last coding is chunked by now, so another one before it, as in "chunked, chunked", means
  // it was applied twice.
  for (std::size_t i = 0; i + 1 < codings.size(); ++i) {
    if (equals_ignoring_ascii_case(codings[i], "chunked")) return Framing::faulty;
  }
  return codings.size() == 1 ? Framing::sound : Framing::unsupported_coding;
}

}  // namespace quarn::http
