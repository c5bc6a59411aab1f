#pragma once
// The imprint, privacy notice and terms, in English and German. The operator's details come from
// the optional legal block of the configuration; without it each page still renders and shows a
// box that tells the operator what to fill in.
#include <optional>
#include <string>
#include <string_view>

#include "auth/config/legal_config.h"
#include "auth/pages/cookies.h"

namespace quarn::pages {

// The three footer links, also at the foot of the landing page (English on German pages too).
inline constexpr std::string_view kLegalLinks =
    R"(<div class="legal" style="margin-top:40px"><a href="/imprint">Imprint</a>)"
    R"(<a href="/privacy">Privacy</a><a href="/terms">Terms</a></div>)";

// The document in `lang`: "{title} — Quarn Trovik", a navigation bar back to "/", the body in a
// reading column and the footer links.
std::string legal_page(std::string_view title, std::string_view body_html, Lang lang);

using OptionalLegal = std::optional<auth_config::LegalConfig>;

// Imprint: without a block only its heading and the box.
std::string imprint_body(const OptionalLegal& legal, Lang lang);
// Privacy notice: the operator's address under "Who is responsible", or the box there.
std::string operator_address(const OptionalLegal& legal, Lang lang);
// Terms: the agreement names the operator, or "the operator" and the box follows.
std::string operator_name_or_todo(const OptionalLegal& legal, Lang lang);

}  // namespace quarn::pages
