#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "auth/db/schema.h"
#include "bin/acctprobe/token_file.h"
#include "child_process.h"
#include "db/fresh_database.h"
#include "temp/temp_folder.h"

namespace quarn::acctprobe {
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

// Everything a passing run writes to standard output, in order.
constexpr std::string_view kPassingRun = R"(== core: register / login / session ==
  ok   new account is a local account
  ok   duplicate email is rejected
  ok   login with correct password
  ok   login with wrong password fails
  ok   session token restores the same user
  ok   token restores after a file round-trip (stays logged in across launches)
  ok   revoked session no longer validates
== http: browser form flow ==
  ok   login opens the /login form (not the landing page) with the state
  ok   register page confirms sign-in
  ok   session is handed back to the app via the state nonce
  ok   unknown state is rejected
== http: website session cookie (stays signed in on reload) ==
  ok   website login sets a session cookie
  ok   reload with the cookie shows the site still signed in
  ok   without the cookie the site shows Sign in
== google account linking ==
  ok   google sign-in links to the existing account with that email
  ok   repeat google sign-in resolves to the same user
  ok   password still works after linking google
== password reset ==
  ok   the session works before the reset
  ok   an unknown address produces nothing to send
  ok   a Google account is told how it actually signs in
  ok   the fresh link reads as live
  ok   a password below the minimum is refused
  ok   ...and the link survives that refusal
  ok   the link sets the new password
  ok   the new password works
  ok   the old password stopped working
  ok   every session from before the reset was revoked
  ok   the same link cannot be spent twice
== address confirmation ==
  ok   reaching the reset link also confirms the address
  ok   a Google account counts as confirmed without being asked
  ok   a fresh local account starts unconfirmed
  ok   the confirmation link confirms the address
  ok   ...and it stays confirmed
  ok   the same confirmation link cannot be spent twice
  ok   a confirmed address is not asked to confirm again
== data export ==
  ok   the export names the account
  ok   the export must never carry the password hash
  ok   the export has a scans section
== account deletion ==
  ok   deletion refuses a wrong password
  ok   ...and the account is still there afterwards
  ok   the right password deletes the account
  ok   the deleted account is gone
  ok   the deleted account cannot sign in
  ok   a Google account is not deleted by the wrong address
  ok   a Google account is deleted by typing its own address
== rate limiting ==
  ok   attempt limiter allows 10 in the window, then blocks

All checks passed. Cleaned up test users.
)";

std::string count(test::FreshDatabase& db, const std::string& table) {
  return db.value("SELECT COUNT(*) FROM " + table);
}

TEST(Acctprobe, PassingRunChecksEverythingInOrderAndLeavesNoAccount) {
  test::FreshDatabase db;
  ChildProcess probe(ACCTPROBE_PATH, base_environment({"QUARN_DATABASE_URL=" + db.url()}));
  EXPECT_EQ(probe.wait(60s), 0) << probe.err();
  EXPECT_EQ(probe.out(), kPassingRun);
  EXPECT_EQ(probe.err(), "");
  for (const char* table : {"users", "sessions", "scans", "email_tokens"}) {
    EXPECT_EQ(count(db, table), "0") << table << " is left with rows of the run";
  }
}

// A run against a database that refuses one operation of the run, set up by a trigger or an
// altered column: the run ends at the check or step that needs the operation, and nothing of it
// is cleaned up.
struct BrokenStorage {
  const char* name;
  std::vector<std::string> breakage;  // statements run on the migrated database
  int status;
  std::string_view stopped_before;  // the first line of a passing run that is not written
  // Standard error exactly; for a step that stops on a database error only its start, which the
  // trigger's own message must follow on the same line.
  std::string err;
  bool err_exact;
  int accounts_left;
};

void PrintTo(const BrokenStorage& c, std::ostream* os) { *os << c.name; }

class AcctprobeOnBrokenStorage : public ::testing::TestWithParam<BrokenStorage> {};

TEST_P(AcctprobeOnBrokenStorage, EndsAtTheCheckThatNeedsIt) {
  const BrokenStorage& c = GetParam();
  test::FreshDatabase db;
  ASSERT_TRUE(db::connect_and_migrate(db.url()).ok());
  for (const std::string& sql : c.breakage) db.exec(sql);

  ChildProcess probe(ACCTPROBE_PATH, base_environment({"QUARN_DATABASE_URL=" + db.url()}));
  EXPECT_EQ(probe.wait(60s), c.status) << probe.err();
  const std::size_t cut = kPassingRun.find(std::string(c.stopped_before) + "\n");
  ASSERT_NE(cut, std::string_view::npos) << c.stopped_before;
  EXPECT_EQ(probe.out(), kPassingRun.substr(0, cut)) << "every earlier line, on standard output";
  if (c.err_exact) {
    EXPECT_EQ(probe.err(), c.err);
  } else {
    EXPECT_TRUE(probe.err().starts_with(c.err)) << probe.err();
    EXPECT_NE(probe.err().find("refused here"), std::string::npos) << probe.err();
    EXPECT_EQ(std::count(probe.err().begin(), probe.err().end(), '\n'), 1) << probe.err();
  }
  EXPECT_EQ(count(db, "users"), std::to_string(c.accounts_left));
}

// The trigger's message, so that a stopping step shows the database's own error.
const std::string kRefuse =
    " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused here'; END IF";

INSTANTIATE_TEST_SUITE_P(
    Cases, AcctprobeOnBrokenStorage,
    ::testing::Values(
        BrokenStorage{"FirstRegistration",
                      {"CREATE TRIGGER t BEFORE INSERT ON users FOR EACH ROW IF 1" + kRefuse},
                      101,
                      "  ok   new account is a local account",
                      "register: ",
                      false,
                      0},
        BrokenStorage{"SessionsCannotBeRevoked",
                      {"CREATE TRIGGER t BEFORE DELETE ON sessions FOR EACH ROW IF 1" + kRefuse},
                      1,
                      "  ok   revoked session no longer validates",
                      "  FAIL revoked session no longer validates\n",
                      true,
                      1},
        BrokenStorage{"WebsiteSessionNotStored",
                      {"CREATE TRIGGER t BEFORE INSERT ON sessions FOR EACH ROW IF (SELECT email "
                       "FROM users WHERE id = NEW.user_id) LIKE 'smoke\\_web\\_%'" +
                       kRefuse},
                      1,
                      "  ok   website login sets a session cookie",
                      "  FAIL website login sets a session cookie\n",
                      true,
                      3},
        // The one check that has no ok line: its FAIL line stands where the next check's would.
        BrokenStorage{"NoResetLink",
                      {"CREATE TRIGGER t BEFORE INSERT ON email_tokens FOR EACH ROW IF "
                       "NEW.purpose = 'reset'" +
                       kRefuse},
                      1,
                      "  ok   the fresh link reads as live",
                      "  FAIL a local account should be issued a reset link\n",
                      true,
                      6},
        BrokenStorage{"ConfirmationAccountRefused",
                      {"CREATE TRIGGER t BEFORE INSERT ON users FOR EACH ROW IF NEW.email LIKE "
                       "'smoke\\_verify\\_%'" +
                       kRefuse},
                      101,
                      "  ok   a fresh local account starts unconfirmed",
                      "register for verification: ",
                      false,
                      6},
        // An account row the export cannot read: the step stops with its text alone.
        BrokenStorage{"ExportUnreadable",
                      {"ALTER TABLE users MODIFY created_at BIGINT NULL",
                       "CREATE TRIGGER t BEFORE INSERT ON users FOR EACH ROW IF NEW.email LIKE "
                       "'smoke\\_verify\\_%' THEN SET NEW.created_at = NULL; END IF"},
                      101,
                      "  ok   the export names the account",
                      "export the account\n",
                      true,
                      7}),
    [](const auto& info) { return std::string(info.param.name); });

class TokenFile : public ::testing::Test {
 protected:
  quarn::test::TempFolder temp_{"quarn-token"};
  fs::path dir_ = temp_.path();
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
}  // namespace quarn::acctprobe
