// The private MariaDB answers queries on loopback and speaks utf8mb4.
#include <gtest/gtest.h>
#include <mysql.h>

#include <regex>

#include "servers/test_servers.h"

namespace {

TEST(MariadbFixture, AnswersAQueryOverTcp) {
  std::string url = quarn::test::test_database_url();
  ASSERT_FALSE(url.empty()) << "no test database: run through ctest or scripts/test";
  std::smatch m;
  std::regex form(R"(mysql://([^:@/]+)(?::([^@/]*))?@([^:/]+):(\d+)/(.+))");
  ASSERT_TRUE(std::regex_match(url, m, form)) << url;

  MYSQL* db = mysql_init(nullptr);
  ASSERT_NE(db, nullptr);
  unsigned int tcp = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(db, MYSQL_OPT_PROTOCOL, &tcp);
  ASSERT_NE(mysql_real_connect(db, m[3].str().c_str(), m[1].str().c_str(),
                               m[2].matched ? m[2].str().c_str() : nullptr, m[5].str().c_str(),
                               static_cast<unsigned>(std::stoul(m[4].str())), nullptr, 0),
            nullptr)
      << mysql_error(db);
  ASSERT_EQ(mysql_query(db, "SELECT 6 * 7, @@character_set_database"), 0) << mysql_error(db);
  MYSQL_RES* res = mysql_store_result(db);
  ASSERT_NE(res, nullptr);
  MYSQL_ROW row = mysql_fetch_row(res);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[0], "42");
  EXPECT_STREQ(row[1], "utf8mb4");
  mysql_free_result(res);
  mysql_close(db);
}

}  // namespace
