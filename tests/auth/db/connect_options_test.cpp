// Reading the database URL.
#include "auth/db/connect_options.h"

#include <gtest/gtest.h>

namespace quarn::db {
namespace {

TEST(ParseDatabaseUrl, ReadsEveryPartAndDecodesUserPasswordAndDatabase) {
  struct Case {
    std::string url;
    ConnectOptions expected;
  } cases[] = {
      {"mysql://root@127.0.0.1:3307/quarn_test", {"127.0.0.1", 3307, "root", "", "quarn_test"}},
      {"mysql://quarn:s3cret@db.example.org/quarn",
       {"db.example.org", 3306, "quarn", "s3cret", "quarn"}},
      {"mysql://u%40x:p%3Aw%2F%25d%40@localhost:1/d%20b",
       {"localhost", 1, "u@x", "p:w/%d@", "d b"}},
      {"mysql://u:p@w@[::1]:65535/db?", {"::1", 65535, "u", "p@w", "db"}},
      {"mysql://u:@host/db", {"host", 3306, "u", "", "db"}},
  };
  for (const auto& c : cases) {
    auto r = parse_database_url(c.url);
    ASSERT_TRUE(r.ok()) << c.url << ": " << r.error().text();
    EXPECT_EQ(r->host, c.expected.host) << c.url;
    EXPECT_EQ(r->port, c.expected.port) << c.url;
    EXPECT_EQ(r->user, c.expected.user) << c.url;
    EXPECT_EQ(r->password, c.expected.password) << c.url;
    EXPECT_EQ(r->database, c.expected.database) << c.url;
  }
}

TEST(ParseDatabaseUrl, RefusesUnusableUrlsWithoutQuotingThem) {
  const std::string secret = "hunter2";
  for (std::string url : {
           "postgres://u:" + secret + "@h/db",
           "mysql://u:" + secret + "@h",
           "mysql://u:" + secret + "@h/",
           "mysql://u:" + secret + "@:3306/db",
           "mysql://:" + secret + "@h/db",
           std::string("mysql://h/db"),
           "mysql://u:" + secret + "@h:0/db",
           "mysql://u:" + secret + "@h:65536/db",
           "mysql://u:" + secret + "@h:33x/db",
           "mysql://u:" + secret + "@h:/db",
           "mysql://u:" + secret + "%zz@h/db",
           "mysql://u:" + secret + "@[::1/db",
           "mysql://u:" + secret + "@h/db/x",
           "mysql://u:" + secret + "@h/db?ssl=true",
           "mysql://u:" + secret + "@h/db#frag",
       }) {
    auto r = parse_database_url(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().kind, Error::Kind::Configuration) << url;
    EXPECT_EQ(r.error().text().find(secret), std::string::npos) << r.error().text();
  }
}

}  // namespace
}  // namespace quarn::db
