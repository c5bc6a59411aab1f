#pragma once
// Opening an address in the system browser. Only absolute http and https URLs are handed on;
// anything else (a local path, a program name, another scheme) is refused.
#include <string>
#include <string_view>

#include "common/result.h"

namespace quarn::auth_client {

class BrowserOpener {
 public:
  virtual ~BrowserOpener() = default;
  // Hands `url` to the desktop's default handler without waiting for the browser; the error is
  // the system's text.
  virtual Status open(const std::string& url) = 0;
};

// Through xdg-open, started detached.
class XdgBrowserOpener final : public BrowserOpener {
 public:
  Status open(const std::string& url) override;
};

// The address in normalised form, or the refusal "Not allowed to open url {url}" when it is not
// an absolute http or https URL.
Result<std::string> checked_web_url(std::string_view url);

}  // namespace quarn::auth_client
