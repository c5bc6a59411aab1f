#pragma once
// Names from a scan (paths, branches, authors, function names) as a person can read them: each
// invisible or control character shows as a mark such as ⟨U+202E⟩ instead of acting on the text
// around it, so no name can pass for another (a right-to-left override turning "evil\u202Egnp.js"
// into "evilsj.png", a line break read as a space). The stored text stays as it is.
#include <string>
#include <string_view>

namespace quarn::pages {

// Escaped for element content, each mark in a muted <span class="ctrl">.
std::string visible_html(std::string_view text);
// Escaped, with the marks as plain text: for attribute values and the document title.
std::string visible_plain(std::string_view text);

}  // namespace quarn::pages
