/*
 * Checks that the session token survives a write and a read, and that whatever else lies in its
 * place reads as no token. The token is stored sealed in session.token in the data folder, while
 * the key that opens it is session.key in a separate key folder, so both files must match for a
 * read to succeed. The tests drive the write, read and clear functions and change the files
 * between the calls, by hand where a damaged or foreign state is wanted.
 */
#include "auth/client/session_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "temp/temp_folder.h"
#include "test_files.h"

namespace quarn::auth_client {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::write_file;

class SessionTokenTest : public ::testing::Test {
 protected:
  // Neither folder exists yet, so the first write has to create both, parents included.
  SessionTokenTest() {
    ctx_.data_dir = tmp_ / "data" / "com.quarn.trovik";
    ctx_.key_dir = tmp_ / "config" / "keys";
  }
  fs::path token_file() const { return *ctx_.data_dir / "session.token"; }
  static unsigned mode_of(const fs::path& p) {
    // The struct starts zeroed, so a file that cannot be examined gives mode 0 and fails the
    // comparison.
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits and keeps the permissions alone.
    return st.st_mode & 0777;
  }

  test::TempFolder tmp_;
  AccountContext ctx_;
};

TEST_F(SessionTokenTest, WriteReadClearRoundTrip) {
  // Reading and clearing must both be harmless before anything was ever stored.
  EXPECT_FALSE(read_session_token(ctx_));
  clear_session_token(ctx_);

  const std::string token(64, 'a');
  write_session_token(ctx_, token);
  ASSERT_TRUE(fs::is_regular_file(token_file()));
  EXPECT_EQ(read_session_token(ctx_), token);

  clear_session_token(ctx_);
  EXPECT_FALSE(fs::exists(token_file()));
  EXPECT_FALSE(read_session_token(ctx_));
  clear_session_token(ctx_);

  // A later write replaces the earlier token.
  write_session_token(ctx_, "first");
  write_session_token(ctx_, "second");
  EXPECT_EQ(read_session_token(ctx_), "second");
}

TEST_F(SessionTokenTest, StoredFileIsPrivateAndDoesNotHoldTheToken) {
  const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  write_session_token(ctx_, token);
  std::string bytes = file_bytes(token_file());
  EXPECT_EQ(bytes.find(token), std::string::npos);
  // The token is this group of sixteen characters four times over, so searching for one group also
  // catches a token stored in pieces.
  EXPECT_EQ(bytes.find("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(mode_of(token_file()), 0600u);
  EXPECT_EQ(mode_of(*ctx_.key_dir), 0700u);
  EXPECT_EQ(mode_of(*ctx_.key_dir / "session.key"), 0600u);
  // Nothing else is left in the data folder (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(*ctx_.data_dir), fs::directory_iterator()), 1);
}

TEST_F(SessionTokenTest, PlainTextFilesAreReadAsTheSpecialCasesSay) {
  struct Case {
    std::string bytes;
    std::optional<std::string> token;
  };
  // A file that is not sealed is taken as plain text and trimmed. The literals are split after the
  // hex escapes because a, b and c are hex digits too and would be read as part of the escape.
  // Bytes that are not valid UTF-8 give no token.
  const Case cases[] = {
      {"abc\n", "abc"},
      {"\r\n  abc \t\r\n", "abc"},
      {"\xC2\xA0"
       "abc\xE2\x80\x83",
       "abc"},  // Unicode white space is trimmed too
      {"  \n\t \r\n", std::nullopt},
      {"", std::nullopt},
      {"\xFF\xFE"
       "abc",
       std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(token_file(), c.bytes);
    EXPECT_EQ(read_session_token(ctx_), c.token) << c.bytes;
  }
}

TEST_F(SessionTokenTest, ProtectedDataOfAnotherKeyIsNotAToken) {
  write_session_token(ctx_, "secret-token");
  AccountContext other = ctx_;
  other.key_dir = tmp_ / "other-user" / "keys";
  // This write only serves to create a key in the other folder. The read below then fails because
  // the key is a different one and not because it is missing.
  write_session_token(AccountContext{.data_dir = tmp_ / "scratch", .key_dir = other.key_dir}, "x");
  EXPECT_FALSE(read_session_token(other));
  EXPECT_EQ(read_session_token(ctx_), "secret-token");
}

TEST_F(SessionTokenTest, AnUnusableKeyFileIsReplacedOnTheNextWrite) {
  write_file(*ctx_.key_dir / "session.key", "short");
  ::chmod((*ctx_.key_dir / "session.key").c_str(), 0600);
  write_session_token(ctx_, "tok");
  EXPECT_EQ(read_session_token(ctx_), "tok");
  // The five bytes written above are no usable key; the write has put a full one of 32 bytes in
  // their place.
  EXPECT_EQ(fs::file_size(*ctx_.key_dir / "session.key"), 32u);
}

TEST_F(SessionTokenTest, UnknownFolderOrUnwritableFileChangesNothing) {
  // Without a data folder there is no place for the token, so all three calls must do nothing.
  AccountContext nowhere{.data_dir = std::nullopt, .key_dir = ctx_.key_dir};
  write_session_token(nowhere, "tok");
  EXPECT_FALSE(read_session_token(nowhere));
  clear_session_token(nowhere);

  fs::create_directories(token_file());  // a folder where the file should be
  write_session_token(ctx_, "tok");
  EXPECT_FALSE(read_session_token(ctx_));
  clear_session_token(ctx_);
  // Clearing removes a token file but leaves a folder of that name alone.
  EXPECT_TRUE(fs::is_directory(token_file()));
}

TEST_F(SessionTokenTest, SpecialFilesInPlaceOfTheTokenOrItsKeyReadAsNoToken) {
  // A FIFO must not make the read wait for a writer, nor a device feed it without end.
  const std::pair<const char*, std::function<void(const fs::path&)>> specials[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"/dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
  };
  for (const auto& [what, make] : specials) {
    // Each round starts from nothing, because neither mkfifo nor create_symlink replaces an
    // existing file.
    fs::remove_all(tmp_.path());
    fs::create_directories(*ctx_.data_dir);
    make(token_file());
    EXPECT_FALSE(read_session_token(ctx_)) << "token file: " << what;

    // The token is stored, then its key is replaced: the sealed bytes are not a token.
    fs::remove(token_file());
    write_session_token(ctx_, "tok");
    // Reading the token back first proves that the failure below comes from the swapped key alone.
    ASSERT_EQ(read_session_token(ctx_), "tok");
    fs::remove(*ctx_.key_dir / "session.key");
    make(*ctx_.key_dir / "session.key");
    EXPECT_FALSE(read_session_token(ctx_)) << "key file: " << what;
  }
}

}  // namespace
}  // namespace quarn::auth_client
