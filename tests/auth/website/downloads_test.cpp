// The installer and release downloads over HTTP, from the folder named by QUARN_RELEASES_DIR.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "appapi/service_fixture.h"
#include "client/test_files.h"
#include "http_client/scoped_env.h"
#include "temp/temp_folder.h"

namespace quarn::test {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr std::string_view kMissing = "That download does not exist.";
constexpr std::string_view kUnavailable = "That download is unavailable right now.";

class Downloads : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    releases_ = dir_ / "releases";
    std::filesystem::create_directories(releases_);
    env_.set("QUARN_RELEASES_DIR", releases_.string());
  }
  static bool is_page_saying(const HttpResult& r, std::string_view text) {
    return r.status == 200 && r.header("Content-Type") == "text/html; charset=utf-8" &&
           r.header("Content-Disposition") == std::nullopt &&
           r.body.find(text) != std::string::npos;
  }

  TempFolder dir_;
  std::filesystem::path releases_;
  ScopedEnv env_;
};

TEST_F(Downloads, TheInstallerComesAsAnAttachmentWithItsBytesUnchanged) {
  const std::string bytes("MZ\0\x01\xff setup", 11);
  write_file(releases_ / "Quarn-Trovik-setup.exe", bytes);
  HttpResult r = get("/download");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r.header("Content-Disposition"), R"(attachment; filename="Quarn-Trovik-setup.exe")");
  EXPECT_EQ(r.body, bytes);

  // Any plain file of the folder, whatever its extension; replaced files are served anew.
  write_file(releases_ / "app-1.2.0.zip", "zip v1");
  EXPECT_EQ(get("/releases/app-1.2.0.zip").body, "zip v1");
  write_file(releases_ / "app-1.2.0.zip", "zip v2");
  HttpResult zip = get("/releases/app-1.2.0.zip");
  EXPECT_EQ(zip.body, "zip v2");
  EXPECT_EQ(zip.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(zip.header("Content-Disposition"), R"(attachment; filename="app-1.2.0.zip")");
}

// A release file is read as the client takes it, never held whole: slow downloads from one
// client would otherwise hold an installer in memory per connection. The answer still carries
// the file's length, and a file cut short while it is sent breaks the transfer.
TEST_F(Downloads, ReleaseFilesAreSentAsTheyAreReadWithTheirLength) {
  std::string bytes(3 * 1024 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  write_file(releases_ / "app.zip", bytes);
  HttpResult whole = get("/releases/app.zip");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("Content-Length"), std::to_string(bytes.size()));
  EXPECT_EQ(whole.header("Transfer-Encoding"), std::nullopt);
  EXPECT_TRUE(whole.body == bytes) << whole.body.size();
  write_file(releases_ / "empty.zip", "");
  HttpResult empty = get("/releases/empty.zip");
  EXPECT_EQ(empty.header("Content-Length"), "0");
  EXPECT_EQ(empty.body, "");

  // HTTP/1.0 and HEAD: the length, and on one connection the next answer after the body.
  RawConnection raw(port_);
  raw.send_all(
      "HEAD /releases/app.zip HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /releases/empty.zip HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
      "GET /releases/app.zip HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string answers = raw.read_all(10s);
  const std::string length = "Content-Length: " + std::to_string(bytes.size()) + "\r\n";
  ASSERT_TRUE(answers.starts_with("HTTP/1.1 200 ")) << answers.substr(0, 300);
  const std::size_t second = answers.find("HTTP/1.0 200 ");
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(answers.substr(0, second).find(length), std::string::npos);
  EXPECT_TRUE(answers.substr(0, second).ends_with("\r\n\r\n")) << "HEAD: no body";
  const std::size_t third = answers.find("HTTP/1.1 200 ", second);
  ASSERT_NE(third, std::string::npos);
  EXPECT_NE(answers.find("Content-Length: 0\r\n", second), std::string::npos);
  EXPECT_TRUE(answers.ends_with("\r\n\r\n" + bytes));

  // Larger than what the sockets' buffers hold: the server can have read only the start when
  // the file is cut short, and the client then gets less than the length, the connection closed.
  const std::string big(48 * 1024 * 1024, 'b');
  write_file(releases_ / "big.zip", big);
  RawConnection slow(port_, {.receive_buffer = 4096});
  slow.send_all("GET /releases/big.zip HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string head = slow.read_until("\r\n\r\n", 10s);
  ASSERT_TRUE(head.starts_with("HTTP/1.1 200 ")) << head.substr(0, 300);
  std::filesystem::resize_file(releases_ / "big.zip", 1024 * 1024);
  bool closed = false;
  std::string rest = slow.read_all(20s, &closed);
  EXPECT_TRUE(closed);
  EXPECT_LT(head.size() + rest.size(), big.size());
  EXPECT_EQ(get("/releases/app.zip").body.size(), bytes.size()) << "the server still serves";
}

TEST_F(Downloads, NamesThatAreNotOnePlainFileNameAreRefusedEvenWhenSuchAFileExists) {
  // Each target exists, so only the name check can refuse them.
  write_file(releases_ / ".hidden", "secret");
  write_file(dir_ / "updates.json", "{}");
  write_file(releases_ / "C:x", "drive");
  write_file(releases_ /
                 "a\x01"
                 "b",
             "control");
  write_file(releases_ / "tab\tname", "tab");
  write_file(releases_ / "a\\b", "backslash");
  for (std::string_view path :
       {"/releases/.hidden", "/releases/..%2Fupdates.json", "/releases/%2E%2E", "/releases/a%00b",
        "/releases/C:x", "/releases/c%3Ax", "/releases/a%01b", "/releases/tab%09name",
        "/releases/a%5Cb", "/releases/%2Fetc%2Fpasswd", "/releases/a%C2%85b"}) {
    EXPECT_TRUE(is_page_saying(get(path), kMissing)) << path;
  }
  // One segment only: a deeper path is no route at all.
  EXPECT_EQ(get("/releases/a/b").status, 404);
}

TEST_F(Downloads, AFileThatCannotBeReadAnswersTheUnavailablePage) {
  std::filesystem::create_directory(releases_ / "folder");
  std::filesystem::create_symlink(releases_ / "gone", releases_ / "dangling");
  ASSERT_EQ(::mkfifo((releases_ / "pipe").c_str(), 0600), 0);
  std::vector<std::string> names = {"missing.zip", "folder", "dangling", "pipe"};
  if (::geteuid() != 0) {  // root reads files whatever their mode
    write_file(releases_ / "locked.zip", "x");
    std::filesystem::permissions(releases_ / "locked.zip", std::filesystem::perms::none);
    names.push_back("locked.zip");
  }
  for (const std::string& name : names) {
    EXPECT_TRUE(is_page_saying(get("/releases/" + name), kUnavailable)) << name;
  }
  // The installer missing from the folder is unavailable, not unknown.
  EXPECT_TRUE(is_page_saying(get("/download"), kUnavailable));
}

}  // namespace
}  // namespace quarn::test
