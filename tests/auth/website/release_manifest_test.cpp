// Reading the update manifest: what the operator may leave out, and the first problem of a file
// that cannot be read, with its position in the file.
#include "auth/records/release_manifest.h"

#include <gtest/gtest.h>

namespace quarn::auth {
namespace {

// One complete entry without the braces around it, so a test can place it inside a platforms
// object.
constexpr std::string_view kPlatform =
    R"("linux-x86_64":{"url":"https://x/a.tar.gz","signature":"sig"})";

std::string manifest(std::string_view members) { return "{" + std::string(members) + "}"; }

TEST(ReleaseManifest, OptionalTextsDefaultToEmptyAndUnknownKeysAreSkippedAtEveryLevel) {
  // Unknown keys stand at the top level and inside a platform entry. A null within a skipped value
  // does no harm, whereas a null for the known key notes is an error, as a later test shows.
  auto file = records::read_release_file(
      manifest(R"("comment":{"nested":[1,{"x":null}]},"version":"1.4.0","platforms":{)" +
               std::string(R"("linux-x86_64":{"size":12,"url":"u","signature":"s"}})")));
  ASSERT_TRUE(file.ok()) << file.error().text();
  EXPECT_EQ(file->version, "1.4.0");
  EXPECT_EQ(file->notes, "");
  EXPECT_EQ(file->pub_date, "");
  ASSERT_EQ(file->platforms.size(), 1u);
  EXPECT_EQ(file->platforms.at("linux-x86_64").url, "u");
  EXPECT_EQ(file->platforms.at("linux-x86_64").signature, "s");
}

TEST(ReleaseManifest, ByteOrderMarkIsIgnoredAndPositionsCountItAsTheFileHasIt) {
  const std::string text = manifest(R"("version":"1.0.0","notes":"n","pubDate":"d","platforms":{)" +
                                    std::string(kPlatform) + "}");
  auto plain = records::read_release_file(text);
  // The three bytes are the UTF-8 byte order mark.
  auto marked = records::read_release_file("\xEF\xBB\xBF" + text);
  ASSERT_TRUE(plain.ok() && marked.ok());
  EXPECT_EQ(marked->notes, "n");
  EXPECT_EQ(marked->pub_date, "d");
  EXPECT_EQ(marked->platforms.size(), 1u);

  auto broken_plain = records::read_release_file("{");
  auto broken_marked = records::read_release_file("\xEF\xBB\xBF{");
  ASSERT_FALSE(broken_plain.ok() || broken_marked.ok());
  EXPECT_EQ(broken_marked.error().line, broken_plain.error().line);
  // The mark's three bytes count as three columns, so an error at column 1 of the plain text is
  // reported at column 4 of the marked one. The line stays the same.
  EXPECT_EQ(broken_marked.error().column, broken_plain.error().column + 3);
}

TEST(ReleaseManifest, ARepeatedTargetKeepsItsLastEntryAndAnEmptyPlatformListReads) {
  // Target names are map keys, so a repeat replaces the earlier entry. A repeated field such as
  // version is refused instead, as the next test shows.
  auto file = records::read_release_file(manifest(
      R"("version":"1","platforms":{"t":{"url":"old","signature":"s"},"t":{"url":"new","signature":"s"}})"));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->platforms.at("t").url, "new");
  // An empty platforms object is accepted, but leaving the key out is an error.
  auto empty = records::read_release_file(manifest(R"("version":"1","platforms":{})"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->platforms.empty());
}

TEST(ReleaseManifest, AnUnreadableFileNamesItsFirstProblem) {
  struct Case {
    std::string text;
    std::string message;  // the start of the error text
  };
  // The cases cover a wrong type, missing and repeated fields, an array that is one element short,
  // and text after the closing brace.
  const Case cases[] = {
      {manifest(R"("version":"1","notes":null,"platforms":{})"), "invalid type: null"},
      {manifest(R"("notes":"x")"), "missing field `version`"},
      {manifest(R"("version":"1")"), "missing field `platforms`"},
      {manifest(R"("version":"1","platforms":{"t":{"url":"u"}})"), "missing field `signature`"},
      {manifest(R"("version":"1","version":"1","platforms":{})"), "duplicate field `version`"},
      {manifest(R"("version":"1","platforms":[])"), "invalid type: sequence, expected a map"},
      {R"(["1","notes",""])", "invalid length 3, expected struct ReleaseFile with 4 elements"},
      {R"({"version":"1","platforms":{}} x)", "trailing characters"},
  };
  for (const Case& c : cases) {
    auto file = records::read_release_file(c.text);
    ASSERT_FALSE(file.ok()) << c.text;
    // Only the start is compared, because the position follows the message.
    EXPECT_TRUE(file.error().text().starts_with(c.message)) << c.text << "\n"
                                                            << file.error().text();
    // None of the texts contains a line break, so the line is 1 in each case; the column is left
    // open.
    EXPECT_NE(file.error().text().find(" at line 1 column "), std::string::npos) << c.text;
  }
}

TEST(ReleaseManifest, TheArrayFormReadsInDeclarationOrder) {
  // Elements are matched by position: version, notes, pubDate, platforms, and within an entry url
  // before signature. Reordering the declared members would therefore change what such a file
  // means. Here "s" comes second and is read as the signature.
  auto file = records::read_release_file(R"(["2.0.0","notes","2024-01-01",{"t":["u","s"]}])");
  ASSERT_TRUE(file.ok()) << file.error().text();
  EXPECT_EQ(file->version, "2.0.0");
  EXPECT_EQ(file->pub_date, "2024-01-01");
  EXPECT_EQ(file->platforms.at("t").signature, "s");
}

}  // namespace
}  // namespace quarn::auth
