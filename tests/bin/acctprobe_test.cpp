#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bin/acctprobe/token_file.h"
#include "child_process.h"
#include "db/fresh_database.h"

namespace quarn::probe {
namespace {

using namespace std::chrono_literals;
using test::base_environment;
using test::ChildProcess;
namespace fs = std::filesystem;

// A loopback port nothing listens on.
int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(Acctprobe, WithoutDatabaseUrlStops) {
  ChildProcess probe(ACCTPROBE_PATH, base_environment());
  EXPECT_EQ(probe.wait(30s), 101);
  EXPECT_EQ(probe.out(), "");
  EXPECT_EQ(probe.err(), "set QUARN_DATABASE_URL to the quarn_trovik connection string\n");
}

TEST(Acctprobe, UnreachableDatabaseStopsAtConnect) {
  std::string url = "mysql://root:hunter2secret@127.0.0.1:" + std::to_string(closed_port()) + "/q";
  ChildProcess probe(ACCTPROBE_PATH, base_environment({"QUARN_DATABASE_URL=" + url}));
  EXPECT_EQ(probe.wait(30s), 101);
  EXPECT_EQ(probe.out(), "") << "no check line is printed";
  EXPECT_TRUE(probe.err().starts_with("connect + migrate: ")) << probe.err();
  EXPECT_EQ(probe.err().find("hunter2secret"), std::string::npos) << probe.err();
  EXPECT_EQ(std::count(probe.err().begin(), probe.err().end(), '\n'), 1);
}

TEST(Acctprobe, GoodDatabaseGetsItsTables) {
  test::FreshDatabase db;
  ChildProcess probe(ACCTPROBE_PATH, base_environment({"QUARN_DATABASE_URL=" + db.url()}));
  EXPECT_EQ(probe.wait(60s), 0) << probe.err();
  EXPECT_TRUE(probe.out().ends_with("\nAll checks passed. Cleaned up test users.\n"))
      << probe.out();
  EXPECT_EQ(probe.err(), "");
  for (const char* table : {"users", "sessions", "scans", "email_tokens"}) {
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                       "DATABASE() AND table_name = '" +
                       std::string(table) + "'"),
              "1")
        << table;
  }
}

class TokenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quarn_token_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(TokenFile, RoundTripLeavesNothingBehind) {
  const std::string token(64, 'a');
  auto back = token_file_round_trip(dir_, 4242, token);
  ASSERT_TRUE(back.ok()) << back.error().step << ": " << back.error().error;
  EXPECT_EQ(back.value(), token);
  EXPECT_EQ(token_file_path(dir_, 4242), dir_ / "quarn_smoke_4242.token");
  EXPECT_FALSE(fs::exists(token_file_path(dir_, 4242)));
}

TEST_F(TokenFile, WrittenPrivatelyAndNeverThroughAnExistingPath) {
  const fs::path path = dir_ / "t.token";
  ASSERT_TRUE(write_token_file(path, "secret").ok());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(read_token_file(path).value(), "secret") << "no line end is added";

  // An existing file, or a link planted at the path, is neither followed nor overwritten.
  auto again = write_token_file(path, "other");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().step, "write token file");
  EXPECT_EQ(read_token_file(path).value(), "secret");
  const fs::path target = dir_ / "target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, dir_ / "link.token");
  EXPECT_FALSE(write_token_file(dir_ / "link.token", "x").ok());
  EXPECT_EQ(read_token_file(target).value(), "keep");
  EXPECT_FALSE(read_token_file(dir_ / "link.token").ok());

  std::ofstream(dir_ / "quarn_smoke_7.token") << "";
  auto taken = token_file_round_trip(dir_, 7, "tok");
  ASSERT_FALSE(taken.ok()) << "the path is taken";
  EXPECT_EQ(taken.error().step, "write token file");

  // The text read back is trimmed, so a line end around the token does no harm.
  EXPECT_EQ(token_file_round_trip(dir_, 8, " tok\r\n").value(), "tok");
}

TEST_F(TokenFile, ReadFailures) {
  auto missing = read_token_file(dir_ / "absent");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().step, "read token file");
  std::ofstream(dir_ / "bin", std::ios::binary) << "\xff\xfe";
  EXPECT_FALSE(read_token_file(dir_ / "bin").ok());
}

}  // namespace
}  // namespace quarn::probe
