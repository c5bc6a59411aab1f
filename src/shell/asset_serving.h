#pragma once
// Serving the embedded files to a web view: the file for a request path, decompressed afresh for
// every request, with its content type. Shared by the window and the UI test harness.
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/app_context.h"

namespace quarn::shell {

struct ServedFile {
  std::string content_type;
  std::string bytes;
};

// The Brotli stream decompressed; an error when it is damaged or incomplete.
Result<std::string> brotli_decompress(std::span<const unsigned char> compressed);

// Content type from the key's extension ("text/javascript" for .js); octet-stream otherwise.
std::string_view content_type_for(std::string_view key);

// The file for `path` ("/" stands for "/index.html"); an error naming the path when the table
// has no such key or its bytes cannot be decompressed.
Result<ServedFile> serve_file(const AssetTable& assets, std::string_view path);

}  // namespace quarn::shell
