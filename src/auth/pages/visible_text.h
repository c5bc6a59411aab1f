#pragma once
// Names from a scan (paths, branches, authors, function names) as a person can read them, in
// HTML: each invisible or control character shows as its mark such as ⟨U+202E⟩, by the rule of
// every surface (common/visible_text.h). The stored text stays as it is.
#include <string>
#include <string_view>

namespace quarn::pages {

// Escaped for element content, each mark in a muted <span class="ctrl">.
std::string visible_html(std::string_view text);
// Escaped, with the marks as plain text: for attribute values and the document title.
std::string visible_plain(std::string_view text);

}  // namespace quarn::pages
