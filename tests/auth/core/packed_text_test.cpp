#include "auth/core/packed_text.h"

#include <gtest/gtest.h>

#include <random>

namespace quarn::auth {
namespace {

std::string unpacked(const PackedText& packed) {
  std::string text;
  for (std::size_t i = 0; i < packed.blocks(); ++i) EXPECT_TRUE(packed.unpack(i, text)) << i;
  return text;
}

// Whatever the text, its blocks give it back byte for byte; a report's JSON packs small, and text
// that does not pack is kept as it is.
TEST(PackedText, BlocksGiveTheTextBack) {
  std::string report;
  for (int i = 0; report.size() < 3 * PackedText::kBlock + 17; ++i) {
    report += R"({"path":"src/module)" + std::to_string(i % 53) + "/file" + std::to_string(i) +
              R"(.cpp","riskScore":)" + std::to_string(i % 100) + R"(.5,"severity":"low"},)";
  }
  std::mt19937 random(7);
  std::string noise(PackedText::kBlock + 5, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  for (const std::string& text : {std::string(), std::string("x"), report, noise}) {
    PackedText packed(text);
    EXPECT_EQ(packed.blocks(), (text.size() + PackedText::kBlock - 1) / PackedText::kBlock);
    EXPECT_TRUE(unpacked(packed) == text) << text.size();
  }
  EXPECT_LT(PackedText(report).packed_size(), report.size() / 4);
  EXPECT_LE(PackedText(noise).packed_size(), noise.size());
}

}  // namespace
}  // namespace quarn::auth
