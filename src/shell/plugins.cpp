/*
 * Maps plug-in kinds to fixed names and decides which addresses may be opened: those with an http
 * or https prefix and no control characters.
 */
#include <string>

#include "shell/app_handle.h"
#include "shell/builder.h"

namespace quarn::shell {

std::string_view plugin_name(PluginKind kind) {
  switch (kind) {
    case PluginKind::opener:
      return "opener";
    case PluginKind::dialog:
      return "dialog";
    case PluginKind::updater:
      return "updater";
  }
  return "unknown";
}

Status check_openable_url(std::string_view url) {
  // The scheme is compared without regard to case, as URL schemes are.
  auto starts_with_ci = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      // Prefixes must be given in lower case, as only the address is folded.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  if (starts_with_ci("http://") || starts_with_ci("https://")) {
    bool has_control = false;
    // Bytes are compared as unsigned: a signed char would make UTF-8 bytes from 0x80 up negative
    // and so count them as control characters.
    for (unsigned char c : url) has_control = has_control || c < 0x20 || c == 0x7f;
    if (!has_control) return {};
  }
  return err("not allowed to open '" + std::string(url) +
             "': only http and https addresses are opened");
}

}  // namespace quarn::shell
