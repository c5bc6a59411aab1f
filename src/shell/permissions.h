#pragma once
// Which of the shell's own operations a page may call. The table is resolved when the program is
// built and travels in the application context; the shell checks every call of one of its
// operations against it before the operation runs. The program's own commands are not part of it.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quarn::shell {

// Where a grant applies: pages the program serves itself, in windows (or web views) whose labels
// match one of the patterns. A pattern matches a whole label; '*' stands for any run of
// characters.
struct Grant {
  bool local = true;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

struct PermissionTable {
  // Operation key ("window.minimize") -> its grants. A key that is absent is refused.
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  // The addresses the page may hand to the URL opener.
  std::vector<std::string> opener_url_scope;
};

// Who makes a call: the calling window's and web view's labels, and whether the page that calls
// is one the program serves itself.
struct CallOrigin {
  std::string window;
  std::string webview;
  bool own_page = false;
};

// Allowed when the key has a grant for local pages, the page is one of the program's own, and
// the window label (or the web view label) matches one of the grant's patterns.
Status check_permission(const PermissionTable& table, std::string_view key,
                        const CallOrigin& origin);

// Whether `url` matches one of the scope's patterns ("https://*").
bool in_url_scope(const std::vector<std::string>& patterns, std::string_view url);

// Whole-text match with '*' for any run of characters.
bool pattern_matches(std::string_view pattern, std::string_view text);

}  // namespace quarn::shell
