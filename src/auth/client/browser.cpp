/*
 * Checks an address, finds xdg-open on the search path and starts it detached. The address is
 * checked first, so a refused one starts nothing.
 */
#include "auth/client/browser.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "auth/client/detached_process.h"
#include "http_client/url.h"

namespace quarn::auth_client {
namespace {

std::optional<std::filesystem::path> find_in_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    std::size_t colon = dirs.find(':');
    // Without a colon the count is npos, which takes the rest as the last folder.
    std::string_view dir = dirs.substr(0, colon);
    // An empty entry traditionally means the working folder; skipping it keeps programs there from
    // being picked.
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace

Result<std::string> checked_web_url(std::string_view url) {
  auto parsed = http_client::parse_url(url);
  if (parsed && http_client::is_http_url(*parsed)) return std::move(parsed->text);
  return err("Not allowed to open url " + std::string(url));
}

Status XdgBrowserOpener::open(const std::string& url) {
  auto checked = checked_web_url(url);
  if (!checked) return err(checked.error());
  auto opener = find_in_path("xdg-open");
  if (!opener) return err("xdg-open was not found");
  // The normalised text goes on as a single argument, with no shell to interpret it.
  return start_detached(*opener, {*checked});
}

}  // namespace quarn::auth_client
