#pragma once
// The frame of every signed-in page: sidebar with the two sections and the user menu, top bar
// with the title and an optional action, the page's content, the settings dialog and the small
// script that opens and closes the menu and the dialog.
#include <string>
#include <string_view>

#include "auth/pages/cookies.h"
#include "auth/records/app_records.h"

namespace quarn::pages {

// `active` is "overview" or "scans" (any other text marks no section). `title` is plain text
// (escaped here); `actions` and `content` are HTML placed unchanged. The user's name and
// address are escaped; a provider of exactly "google" counts as a Google account.
std::string dashboard_shell(const records::UserProfile& user, std::string_view active,
                            std::string_view title, std::string_view actions,
                            std::string_view content, Lang lang);

// The same frame as the text before its content and the text after it, for a page whose content
// is written while it is sent.
struct ShellParts {
  std::string before;
  std::string after;
};
ShellParts dashboard_shell_parts(const records::UserProfile& user, std::string_view active,
                                 std::string_view title, std::string_view actions, Lang lang);

}  // namespace quarn::pages
