/*
 * Exercises separate small parts of the shell: choosing the data folder, reading versions, vetting
 * addresses to open, keeping one value per type and looking up embedded files. The tests share no
 * fixture and no state, so they can run in any order. The folder test passes the environment
 * values as arguments, so the machine's real environment has no influence on it.
 */
#include <gtest/gtest.h>

#include "shell/app_context.h"
#include "shell/app_data_dir.h"
#include "shell/app_handle.h"
#include "shell/managed_state.h"

namespace quarn::shell {
namespace {

TEST(AppDataDir, FollowsXdgDataHomeOnlyWhenAbsolute) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;  // null: no folder
  };
  const Case cases[] = {
      {"/data", "/home/ada", "/data/com.quarn.trovik"},
      {"relative/data", "/home/ada", "/home/ada/.local/share/com.quarn.trovik"},
      {"", "/home/ada", "/home/ada/.local/share/com.quarn.trovik"},
      {nullptr, "/home/ada", "/home/ada/.local/share/com.quarn.trovik"},
      {"/data", nullptr, "/data/com.quarn.trovik"},
      {nullptr, nullptr, nullptr},
      {nullptr, "relative-home", nullptr},
  };
  // A relative XDG value counts as unset and the home folder is used instead; a relative home
  // gives an error, since nothing absolute is left to build on.
  for (const Case& c : cases) {
    auto dir = app_data_dir_from("com.quarn.trovik", c.xdg, c.home);
    // Building a std::string from a null pointer is undefined, so unset values are replaced by a
    // word first.
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
    if (c.expected) {
      ASSERT_TRUE(dir.ok()) << dir.error();
      EXPECT_EQ(dir->string(), c.expected);
    } else {
      ASSERT_FALSE(dir.ok());
      EXPECT_FALSE(dir.error().empty());
    }
  }
}

TEST(SemVer, ParsesAndWritesBack) {
  for (const char* text : {"0.1.0", "1.22.333", "1.0.0-rc.1", "1.0.0+build.7", "2.0.0-alpha-2+x"}) {
    auto v = SemVer::parse(text);
    ASSERT_TRUE(v.ok()) << text;
    EXPECT_EQ(v->text(), text);
  }
  auto v = SemVer::parse("0.1.0");
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 1u);
  EXPECT_EQ(v->patch, 0u);
  // Refused are missing or extra parts, a leading zero as in "01.2.3", empty suffixes or
  // identifiers, a leading "v" and letters outside ASCII.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+",
                           "1.2.3-a..b", "v1.2.3", "1.2.3-ä"}) {
    EXPECT_FALSE(SemVer::parse(text).ok()) << text;
  }
}

TEST(OpenableUrl, OnlyHttpAndHttpsAddresses) {
  for (const char* url :
       {"http://127.0.0.1:8465/login?state=x", "https://example.org/", "HTTPS://example.org/a"}) {
    EXPECT_TRUE(check_openable_url(url).ok()) << url;
  }
  // The last address has an allowed scheme and is refused for its line break.
  for (const char* url : {"file:///etc/passwd", "/usr/bin/xterm", "calc.exe", "javascript:alert(1)",
                          "httpx://a", "http:/a", "", "https://a/\nb"}) {
    Status s = check_openable_url(url);
    ASSERT_FALSE(s.ok()) << url;
    EXPECT_NE(s.error().find("not allowed"), std::string::npos);
  }
}

TEST(ManagedState, OneValuePerTypeLaterReplaces) {
  struct Flag {
    bool value;
  };
  struct Count {
    int n;
  };
  ManagedState state;
  EXPECT_EQ(state.get<Flag>(), nullptr);
  state.put(Flag{true});
  state.put(Count{3});
  // Replaces the first Flag only; Count is stored under its own type and keeps its 3.
  state.put(Flag{false});
  ASSERT_NE(state.get<Flag>(), nullptr);
  EXPECT_FALSE(state.get<Flag>()->value);
  EXPECT_EQ(state.get<Count>()->n, 3);
}

TEST(AssetTable, LooksUpByExactKey) {
  static const unsigned char bytes[] = {1, 2, 3};
  static const Asset entries[] = {{"/index.html", bytes}, {"/icon.png", bytes}};
  AssetTable table(entries);
  ASSERT_NE(table.find("/icon.png"), nullptr);
  // The size is the length of the array, three bytes.
  EXPECT_EQ(table.find("/icon.png")->brotli.size(), 3u);
  EXPECT_EQ(table.find("icon.png"), nullptr);
  EXPECT_EQ(table.find("/INDEX.html"), nullptr);
  EXPECT_EQ(AssetTable().find("/index.html"), nullptr);
}

}  // namespace
}  // namespace quarn::shell
