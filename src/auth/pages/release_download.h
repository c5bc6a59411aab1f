#pragma once
// Hands out one file of the releases folder by name: the installer behind GET /download and any
// file behind GET /releases/:file. Every problem is answered as a page, never as an error status.
#include <string_view>

#include "auth/server/http/response.h"

namespace quarn::pages {

inline constexpr std::string_view kInstallerName = "Quarn-Trovik-setup.exe";

// A name is looked up only when it is one plain file name: not empty, no leading ".", no "/"
// or "\", no drive prefix ("C:"), no control character (NUL included), valid UTF-8.
bool is_release_name(std::string_view name);

// The file's bytes as an attachment (application/octet-stream), read as they are sent; "That
// download does not exist." for a refused name, without touching the disk; "That download is
// unavailable right now." when the file cannot be read (missing, a folder, no permission).
http::Response serve_release_file(std::string_view name);

}  // namespace quarn::pages
