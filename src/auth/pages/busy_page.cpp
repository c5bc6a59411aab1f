/*
 * Builds the busy notice with message_page: German text, title and language for Lang::de,
 * otherwise English text with that function's defaults.
 */
#include "auth/pages/busy_page.h"

#include "auth/pages/frame.h"

namespace quarn::pages {

std::string busy_page(Lang lang) {
  if (lang == Lang::de) {
    return message_page(
        "Der Dienst ist gerade ausgelastet. Bitte versuche es in ein paar Sekunden noch einmal.",
        "Einen Moment", Lang::de);
  }
  return message_page("The service is busy right now. Please try again in a few seconds.");
}

}  // namespace quarn::pages
