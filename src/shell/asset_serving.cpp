/*
 * Turns a requested path into a decompressed embedded file with its content type. serve_file finds
 * the asset, unpacks it whole in memory at each call and reports a missing file or a damaged
 * stream as an error text.
 */
#include "shell/asset_serving.h"

#include <brotli/decode.h>

#include <memory>

namespace quarn::shell {

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
  // The smart pointer frees the decoder on every return below.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return err("out of memory");
  std::string out;
  const uint8_t* next_in = compressed.data();
  size_t available_in = compressed.size();
  uint8_t buffer[16384];
  while (true) {
    uint8_t* next_out = buffer;
    size_t available_out = sizeof buffer;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    // Output is collected before the result is looked at, because the final call can deliver bytes
    // along with success.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return err("data after the end of the Brotli stream");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Continues the while loop, which offers the whole buffer again; next_in and available_in
        // keep their place in the input.
        continue;
      // All input was offered from the start, so a wish for more means the data is cut short.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return err("the Brotli stream ends early");
      case BROTLI_DECODER_RESULT_ERROR:
        return err(std::string("damaged Brotli stream: ") +
                   BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
  }
}

std::string_view content_type_for(std::string_view key) {
  // Compares case-sensitively: a key ending in ".PNG" gets the general binary type.
  auto ends_with = [&](std::string_view suffix) {
    return key.size() >= suffix.size() && key.substr(key.size() - suffix.size()) == suffix;
  };
  if (ends_with(".html")) return "text/html; charset=utf-8";
  if (ends_with(".js")) return "text/javascript; charset=utf-8";
  if (ends_with(".css")) return "text/css; charset=utf-8";
  if (ends_with(".png")) return "image/png";
  if (ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

Result<ServedFile> serve_file(const AssetTable& assets, std::string_view path) {
  // Only "/" is rewritten; any other path must equal a key exactly. The type below is taken from
  // the key, so "/" is served as HTML.
  std::string_view key = path == "/" ? std::string_view("/index.html") : path;
  const Asset* asset = assets.find(key);
  if (asset == nullptr) return err("no embedded file " + std::string(path));
  auto bytes = brotli_decompress(asset->brotli);
  if (!bytes) return err("embedded file " + std::string(key) + ": " + bytes.error());
  return ServedFile{std::string(content_type_for(key)), std::move(bytes).value()};
}

}  // namespace quarn::shell
