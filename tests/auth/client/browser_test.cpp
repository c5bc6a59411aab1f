/*
 * Checks which addresses may be passed to the system's browser opener and that an allowed one
 * arrives there unchanged. The second test puts a shell script named xdg-open in a private PATH
 * and reads back the argument it was given.
 */
#include "auth/client/browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "http_client/scoped_env.h"
#include "temp/temp_folder.h"
#include "test_files.h"
#include "wait/eventually.h"

namespace quarn::auth_client {
namespace {

TEST(BrowserUrl, OnlyAbsoluteWebAddressesMayBeOpened) {
  const std::pair<std::string, bool> cases[] = {
      {"https://quarn.example/login?state=ab", true},
      {"HTTP://Quarn.Example/", true},
      {"http://", false},
      {"/usr/bin/xterm", false},
      {"xterm", false},
      {"file:///etc/passwd", false},
      {"mailto:a@b.c", false},
      {"-h", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    auto checked = checked_web_url(url);
    EXPECT_EQ(checked.ok(), allowed) << url;
    if (!allowed) {
      EXPECT_EQ(checked.error(), "Not allowed to open url " + url);
    }
  }
}

// xdg-open is looked up in PATH; a fake one notes the address it was given.
TEST(XdgBrowserOpener, HandsTheAddressToXdgOpenOnly) {
  test::TempFolder bin;
  test::ScopedEnv env;
  env.set("PATH", bin.path().string());
  XdgBrowserOpener opener;

  auto missing = opener.open("https://quarn.example/");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "xdg-open was not found");

  const auto noted = bin / "opened";
  // The script writes to a .tmp name and then renames it, so the file never appears half written.
  // PATH holds only the test folder, hence the full path of mv.
  test::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + noted.string() +
                                         ".tmp'\n/bin/mv '" + noted.string() + ".tmp' '" +
                                         noted.string() + "'\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  // Tried once xdg-open exists, so the failure comes from the address and not from a missing
  // program.
  EXPECT_FALSE(opener.open("file:///etc/passwd").ok());
  ASSERT_TRUE(opener.open("https://quarn.example/login?state=a%20b").ok());
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(noted); }));
  EXPECT_EQ(test::file_bytes(noted), "https://quarn.example/login?state=a%20b");
}

}  // namespace
}  // namespace quarn::auth_client
