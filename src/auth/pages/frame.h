#pragma once
// The HTML document frame shared by every page of the website.
#include <string>
#include <string_view>

#include "auth/pages/cookies.h"

namespace quarn::pages {

inline constexpr std::string_view kProductName = "Quarn Trovik";

// The whole document: doctype, head (charset, viewport, title, style sheet) and the body, in the
// page's language (`lang` on the root, so a screen reader reads it with the right voice).
// Nothing is escaped here: the title and body must already be HTML-safe.
std::string page_document(std::string_view title, std::string_view body_html, Lang lang = Lang::en);

// The brand mark: the nine-square logo and the product name.
std::string_view brand_mark();
// The nine-square logo alone (15 by 15 pixels).
std::string_view brand_svg();

// The generic notice page: a centred card headed "One moment" (or `heading`) with the escaped
// message, in the language the message is written in.
std::string message_page(std::string_view message, std::string_view heading = "One moment",
                         Lang lang = Lang::en);

}  // namespace quarn::pages
