// The private MariaDB answers queries on loopback and speaks utf8mb4.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

#include "common/regex.h"
#include "servers/test_servers.h"

namespace {

// Takes the fixture's URL apart, connects with the pieces and checks one computed value and one
// server setting.
TEST(MariadbFixture, AnswersAQueryOverTcp) {
  std::string url = quarn::test::test_database_url();
  ASSERT_FALSE(url.empty()) << "no test database: run through ctest or scripts/test";
  auto form = quarn::Regex::compile(R"(^mysql://([^:@/]+)(?::([^@/]*))?@([^:/]+):([0-9]+)/(.+)$)");
  ASSERT_TRUE(form.ok()) << form.error();
  auto m = form->find(url);
  ASSERT_TRUE(m) << url;
  auto part = [&](std::size_t i) { return std::string(m->text(url, i)); };

  MYSQL* db = mysql_init(nullptr);
  ASSERT_NE(db, nullptr);
  // For the host name "localhost" the client would otherwise pick the Unix socket, so TCP is
  // forced before connecting.
  unsigned int tcp = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(db, MYSQL_OPT_PROTOCOL, &tcp);
  const std::string password = part(2);
  ASSERT_NE(mysql_real_connect(db, part(3).c_str(), part(1).c_str(),
                               m->groups[2].matched ? password.c_str() : nullptr, part(5).c_str(),
                               static_cast<unsigned>(std::stoul(part(4))), nullptr, 0),
            nullptr)
      << mysql_error(db);
  // The second column is the default character set of the database chosen when connecting.
  ASSERT_EQ(mysql_query(db, "SELECT 6 * 7, @@character_set_database"), 0) << mysql_error(db);
  MYSQL_RES* res = mysql_store_result(db);
  ASSERT_NE(res, nullptr);
  MYSQL_ROW row = mysql_fetch_row(res);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[0], "42");
  EXPECT_STREQ(row[1], "utf8mb4");
  // The row points into the result, so it is freed only after the comparisons.
  mysql_free_result(res);
  mysql_close(db);
}

}  // namespace
