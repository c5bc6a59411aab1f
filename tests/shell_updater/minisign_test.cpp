// Signatures made by the minisign tool, whole and altered one part at a time.
#include "shell_updater/minisign.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "common/unique_fd.h"
#include "updates/signing_key.h"

namespace quarn::shell_updater {
namespace {

using test::base64;
using test::SigningKey;

// Splits without the line ends, and a final newline adds no empty line: "a\nb\n" gives "a" and
// "b". For a last line without a newline, end is npos, and substr cuts the oversized count down to
// what remains.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Ends each line with a newline, so text that ended in one comes back unchanged from lines_of and
// join.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The signature line with its first two bytes (the algorithm) replaced.
std::string with_algorithm(const std::string& signature, const char* algorithm) {
  std::vector<std::string> lines = lines_of(signature);
  std::string decoded = test::unbase64(lines[1]);
  // Only the two algorithm bytes change. The key id and the signature bytes behind them stay, so a
  // refusal can only come from the algorithm.
  decoded.replace(0, 2, algorithm);
  lines[1] = base64(decoded);
  return join(lines);
}

// Gives the tests two key pairs. Only the first is the one the checks trust; the second makes
// signatures that are well formed but come from the wrong key.
class Minisign : public ::testing::Test {
 protected:
  const SigningKey& key = test::trusted_key();
  const SigningKey& other = test::other_key();

  MinisignPublicKey trusted() const { return read_public_key(key.pubkey_setting()).value(); }
};

TEST_F(Minisign, AcceptsWhatTheToolSignsInBothAlgorithmsAndBothForms) {
  const std::string package = "the new program\n";
  for (bool legacy : {false, true}) {
    std::string signature = key.sign(package, "release 0.2.0", legacy);
    // Two base64 characters carry 12 bits: all of "E" and the upper half of the second letter.
    // "Ed" is 0x45 0x64, whose first two groups are 17 and 22, "R" and "W"; "ED" is 0x45 0x44,
    // giving 17 and 20, "R" and "U".
    EXPECT_EQ(lines_of(signature)[1].substr(0, 2), legacy ? "RW" : "RU");  // "Ed" / "ED"
    // A signature is accepted as the tool's own text and as that whole text encoded once more in
    // base64, the form a feed can carry in one JSON string.
    for (const std::string& form : {signature, base64(signature)}) {
      auto verified = verify_minisign(trusted(), form, package);
      ASSERT_TRUE(verified.ok()) << verified.error();
      EXPECT_EQ(*verified, "release 0.2.0");
    }
  }
}

// A downloaded package is checked from its file: prehashed a part at a time, whatever its size;
// a legacy signature only up to a size that may be held whole.
TEST_F(Minisign, ChecksAFileInBothAlgorithmsAndLegacyOnesOnlyUpToTheirCap) {
  test::TempFolder folder;
  auto check_file = [&](const std::string& content, const std::string& signature) {
    const std::string path = (folder.path() / "package").string();
    // The stream is a temporary, so it is closed and its content written out at the end of this
    // statement, before the file is opened for reading.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    auto read = MinisignSignature::read(trusted(), signature);
    // An ASSERT cannot stand here, because it returns nothing and this lambda has to return a
    // Status.
    EXPECT_TRUE(read.ok());
    return read->check_file(fd.get());
  };
  // One byte above the cap. Both signatures over it are genuine, so the refusal of the legacy one
  // comes from the size alone.
  const std::string large(kMaxLegacySignedBytes + 1, 'x');
  for (bool legacy : {false, true}) {
    EXPECT_TRUE(check_file("the new program\n", key.sign("the new program\n", "r", legacy)).ok());
    EXPECT_EQ(check_file("the new program!\n", key.sign("the new program\n", "r", legacy)).error(),
              "the signature does not match the package");
    Status checked = check_file(large, key.sign(large, "r", legacy));
    EXPECT_EQ(checked.ok(), !legacy);
    if (legacy) {
      EXPECT_EQ(checked.error(),
                "the package is signed with the legacy algorithm, which is checked only for "
                "packages up to 16 MiB; sign it prehashed");
    }
  }
}

TEST_F(Minisign, RefusesEveryAlteredPart) {
  const std::string package = "the new program\n";
  std::string good = key.sign(package);
  // The lines are the untrusted comment, the signature, the trusted comment and the global
  // signature, in this order; the alterations below pick them by index.
  std::vector<std::string> lines = lines_of(good);
  std::vector<std::string> tampered_comment = lines;
  tampered_comment[2] = "trusted comment: release 9.9.9";
  // Comment and global signature of another signature by the same key: each is authentic, but
  // they were not made for this signature.
  std::vector<std::string> borrowed = lines;
  std::vector<std::string> other_lines = lines_of(key.sign("another package", "release 9.9.9"));
  borrowed[2] = other_lines[2];
  borrowed[3] = other_lines[3];
  // Drops the fourth line, the global signature, and leaves the rest intact.
  std::vector<std::string> three_lines(lines.begin(), lines.begin() + 3);

  struct Case {
    const char* what;
    std::string signature;
    std::string content;
    std::string error;
  };
  std::string id = key_id_text(trusted().key_id);
  std::string other_id = key_id_text(read_public_key(other.pubkey_setting())->key_id);
  // Each case expects its own error text, so a part that is refused for the wrong reason fails
  // too. A prehashed signature relabelled "Ed" is checked against the content itself and not its
  // hash, and therefore matches nothing.
  const Case cases[] = {
      {"changed package", good, "the new program!\n", "the signature does not match the package"},
      {"other key", other.sign(package), package,
       "the package was signed with key " + other_id + ", but this build trusts key " + id},
      {"changed trusted comment", join(tampered_comment), package,
       "the signature's trusted comment is not the one that was signed"},
      {"borrowed trusted comment", join(borrowed), package,
       "the signature's trusted comment is not the one that was signed"},
      {"prehashed signature read as plain", with_algorithm(good, "Ed"), package,
       "the signature does not match the package"},
      {"unknown algorithm", with_algorithm(good, "Xy"), package,
       "the signature uses an unsupported algorithm"},
      {"missing global signature", join(three_lines), package,
       "the signature is not a minisign signature"},
      {"not base64", "%%%", package, "the signature is not a minisign signature"},
      {"empty", "", package, "the signature is not a minisign signature"},
  };
  for (const Case& c : cases) {
    auto verified = verify_minisign(trusted(), c.signature, c.content);
    ASSERT_FALSE(verified.ok()) << c.what;
    EXPECT_EQ(verified.error(), c.error) << c.what;
  }
}

TEST_F(Minisign, ReadsTheKeyFileInBase64OrItsKeyLine) {
  std::string file = key.pubkey_file();
  std::string key_line = lines_of(file)[1];
  auto from_file = read_public_key(key.pubkey_setting());
  auto from_line = read_public_key(key_line);
  ASSERT_TRUE(from_file.ok() && from_line.ok());
  EXPECT_EQ(from_file->key, from_line->key);
  // The id reads as the tool prints it in the key file's comment.
  EXPECT_EQ(lines_of(file)[0],
            "untrusted comment: minisign public key " + key_id_text(from_file->key_id));

  // Little-endian, without leading zeros, as the tool writes it (the comment above meets a leading
  // zero only now and then).
  EXPECT_EQ(key_id_text({0x2F, 0x72, 0xA0, 0x2C, 0xBE, 0x69, 0xAF, 0x0A}), "AAF69BE2CA0722F");
  // The bytes are read from last to first: 4A comes first and 7F last. The top digit is not zero,
  // so all sixteen digits stay.
  EXPECT_EQ(key_id_text({0x7F, 0x2F, 0x66, 0x65, 0xA2, 0xEE, 0xFE, 0x4A}), "4AFEEEA265662F7F");
  // Dropping leading zeros stops at the last digit, so this id reads as "0" and not as empty text.
  EXPECT_EQ(key_id_text({}), "0");

  // Beyond empty and undecodable text these are a comment with no key line, a key line cut to 40
  // characters, which hold only 30 bytes, and a file that lost its last ten characters.
  for (const std::string& bad :
       {std::string(), std::string("not base64!"), base64("untrusted comment: x\n"),
        key_line.substr(0, 40), base64(file.substr(0, file.size() - 10))}) {
    // This key hides the fixture's member of the same name inside the loop.
    auto key = read_public_key(bad);
    ASSERT_FALSE(key.ok()) << bad;
    EXPECT_EQ(key.error(), "the updater's public key is not a minisign public key");
  }
}

}  // namespace
}  // namespace quarn::shell_updater
