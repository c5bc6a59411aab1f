#include "auth/pages/path_cut.h"

#include <algorithm>
#include <vector>

#include "auth/pages/html_out.h"
#include "auth/pages/scan_page_parts.h"
#include "auth/pages/visible_text.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::pages {

namespace {

// The tail's length at most, and how many characters of the stem before the extension stay with
// it (at most half of the stem): the window's numbers, so both cut a name alike.
constexpr size_t kMaxTail = 5;
constexpr size_t kKeptBeforeExtension = 3;

// Byte offsets of the scalar values of `text` (bytes that are not UTF-8 count one each).
std::vector<size_t> scalar_starts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size();) {
    starts.push_back(i);
    size_t invalid = 0;
    const size_t length = utf8_sequence_at(text, i, invalid);
    i += length == 0 ? invalid : length;
  }
  return starts;
}

bool hidden_at(std::string_view text, size_t at) {
  size_t invalid = 0;
  if (utf8_sequence_at(text, at, invalid) == 0) return false;
  return is_invisible_or_control(decode_utf8(text, at));
}

}  // namespace

NameParts name_parts(std::string_view name) {
  const std::vector<size_t> starts = scalar_starts(name);
  const size_t count = starts.size();
  // A longer "extension" is more likely part of the name than a file type.
  const size_t dot = name.rfind('.');
  size_t extension = 0;  // in scalar values
  if (dot != std::string_view::npos && dot > 0) {
    const size_t at =
        static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), dot) - starts.begin());
    if (count - at <= kMaxTail) extension = count - at;
  }
  const size_t stem = count - extension;
  const size_t keep = std::min({kKeptBeforeExtension, stem / 2, kMaxTail - extension});
  size_t kept = 0;
  // A character shown as a long mark stays with the head, so the tail never outgrows a cell.
  while (kept < keep && !hidden_at(name, starts[stem - kept - 1])) ++kept;
  // A head of one character cannot be cut with an ellipsis: it stays with the tail.
  const size_t head = stem - kept < 2 ? 0 : stem - kept;
  const size_t split = head == count ? name.size() : starts[head];
  return {name.substr(0, split), name.substr(split)};
}

void add_cut_path(std::string& out, std::string_view path) {
  const auto [folder, name] = split_path(path);
  add(out, {R"~(<span class="spoken">)~", visible_plain(path), "</span>"});
  if (!folder.empty()) {
    add(out, {R"~(<span class="dir" aria-hidden="true"><span>)~", visible_html(folder),
              "</span></span>"});
  }
  const NameParts parts = name_parts(name);
  out += R"~(<span class="fn" aria-hidden="true">)~";
  if (!parts.head.empty())
    add(out, {R"~(<span class="fn-h">)~", visible_html(parts.head), "</span>"});
  add(out, {R"~(<span class="fn-t">)~", visible_html(parts.tail), "</span></span>"});
}

}  // namespace quarn::pages
