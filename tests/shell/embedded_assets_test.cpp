// The asset table the build embeds: the five files of the user interface, Brotli-compressed,
// found by their exact keys, and the icons the program carries.
#include "embedded_assets/embedded_assets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "context/application_context.h"
#include "shell/asset_serving.h"

namespace quarn::app_embedded_assets {
namespace {

struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;  // 2: RGB, 6: RGBA
};

// Reads the fields at fixed offsets: after the 8 signature bytes and a 4-byte chunk length come
// the type at 12, width at 16, height at 20, depth at 24 and colour type at 25, hence the minimum
// of 26 bytes. Other input gives the all-zero header, so the size checks of the caller fail and
// nothing is read past the end.
PngHeader png_header(std::string_view bytes) {
  PngHeader h;
  if (bytes.size() < 26 || bytes.substr(0, 8) != "\x89PNG\r\n\x1a\n" ||
      bytes.substr(12, 4) != "IHDR")
    return h;
  // PNG numbers are big-endian: the bytes 00 00 04 00 give 4 << 8 = 1024. Each char goes through
  // uint8_t first, since a negative char would widen with its sign and fill the upper bits.
  auto u32 = [&](size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
  };
  h.width = u32(16);
  h.height = u32(20);
  h.bit_depth = uint8_t(bytes[24]);
  h.colour_type = uint8_t(bytes[25]);
  return h;
}

// A missing file is recorded as a failure here and comes back as an empty string, so the calling
// test goes on to its other checks.
std::string serve(std::string_view key) {
  auto file = shell::serve_file(embedded_asset_table(), key);
  EXPECT_TRUE(file.ok()) << key << ": " << (file.ok() ? "" : file.error());
  return file.ok() ? file->bytes : std::string();
}

TEST(EmbeddedAssets, ExactlyFiveKeysAllBrotliThatReferToEachOther) {
  shell::AssetTable table = embedded_asset_table();
  ASSERT_EQ(table.entries().size(), 5u);
  std::string script, window, style;
  size_t compressed = 0;
  for (const shell::Asset& asset : table.entries()) {
    std::string key(asset.key);
    compressed += asset.brotli.size();
    auto plain = shell::brotli_decompress(asset.brotli);
    ASSERT_TRUE(plain.ok()) << key << ": " << plain.error();
    EXPECT_GT(plain->size(), 0u) << key;
    auto is = [&](const char* pattern) {
      // The pattern has to match the whole key, so a longer name that merely contains it is not
      // taken.
      return testing::Value(key, testing::MatchesRegex(pattern));
    };
    if (is(R"(/assets/index-[0-9a-z]{8}\.js)")) script = key;
    if (is(R"(/assets/window-[0-9a-z]{8}\.js)")) window = key;
    if (is(R"(/assets/index-[0-9a-z]{8}\.css)")) style = key;
  }
  // These stop the test before the names are used: with an empty window name, the substr() further
  // down would start past the end and throw.
  ASSERT_FALSE(script.empty());
  ASSERT_FALSE(window.empty());
  ASSERT_FALSE(style.empty());
  // With the count of five and the three patterns above, these two fixed keys account for the
  // whole table.
  EXPECT_NE(table.find("/index.html"), nullptr);
  EXPECT_NE(table.find("/icon.png"), nullptr);
  // The budget of what the program carries for its interface.
  EXPECT_LE(compressed, 100u * 1024u);

  std::string page = serve("/index.html");
  EXPECT_NE(page.find("src=\"" + script + "\""), std::string::npos);
  EXPECT_NE(page.find("href=\"" + style + "\""), std::string::npos);
  EXPECT_NE(page.find("href=\"/icon.png\""), std::string::npos);
  EXPECT_NE(page.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(page.find("<title>Quarn Trovik</title>"), std::string::npos);
  // The script names the window module without its directory: for /assets/window-abcdefgh.js the
  // text looked for is window-abcdefgh.js.
  EXPECT_NE(serve(script).find(window.substr(std::string("/assets/").size())), std::string::npos);
}

TEST(EmbeddedAssets, LookupIsByExactKey) {
  // Two failed lookups would also compare equal as empty strings, but serve() has then already
  // recorded them.
  EXPECT_EQ(serve("/"), serve("/index.html"));
  // Near misses of real keys: no case folding, trimming, query removal or path resolution may turn
  // them into a hit. The empty key is refused although "/" gives the page.
  for (const char* key : {"index.html", "/INDEX.html", "/index.html/", "/index.htm", "/assets/",
                          "/assets", "//index.html", "/icon.png?x", "/../index.html", ""}) {
    auto file = shell::serve_file(embedded_asset_table(), key);
    ASSERT_FALSE(file.ok()) << key;
    EXPECT_EQ(file.error(), "no embedded file " + std::string(key));
  }
}

TEST(EmbeddedAssets, ContentTypesByExtension) {
  EXPECT_EQ(shell::content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(shell::content_type_for("/assets/index-abcdefgh.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(shell::content_type_for("/assets/index-abcdefgh.css"), "text/css; charset=utf-8");
  EXPECT_EQ(shell::content_type_for("/icon.png"), "image/png");
  EXPECT_EQ(shell::content_type_for("/data.bin"), "application/octet-stream");
}

TEST(EmbeddedAssets, TheIconsAreTheSizesAndFormsThePlatformExpects) {
  PngHeader page = png_header(serve("/icon.png"));
  EXPECT_EQ(page.width, 1024u);
  EXPECT_EQ(page.height, 1024u);
  EXPECT_EQ(page.bit_depth, 8);
  EXPECT_EQ(page.colour_type, 2);

  auto icon = embedded_window_icon();
  PngHeader window =
      png_header(std::string_view(reinterpret_cast<const char*>(icon.data()), icon.size()));
  EXPECT_EQ(window.width, 32u);
  EXPECT_EQ(window.height, 32u);
  EXPECT_EQ(window.bit_depth, 8);
  EXPECT_EQ(window.colour_type, 6);
  // Compares lengths only: the icon has to reach the context with its full size.
  EXPECT_EQ(
      app_context::create_application_context(embedded_asset_table(), icon).window_icon_png.size(),
      icon.size());
}

TEST(EmbeddedAssets, DamagedBrotliIsAnErrorNotAFile) {
  const unsigned char truncated[] = {0x1b, 0x03, 0x00};
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(shell::brotli_decompress(truncated).ok());
  EXPECT_FALSE(shell::brotli_decompress(garbage).ok());
  // Empty input is an error too, not an empty file.
  EXPECT_FALSE(shell::brotli_decompress({}).ok());
}

}  // namespace
}  // namespace quarn::app_embedded_assets
