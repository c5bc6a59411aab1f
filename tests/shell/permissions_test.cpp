// The page's permissions as the program builds them, and the check the shell applies.
#include "context/permissions.h"

#include <gtest/gtest.h>

#include "shell/permissions.h"

namespace quarn::shell {
namespace {

// The fields are the window label, the web-view label and whether the page is the program's own.
// Tests that vary one of them write out their own origin.
const CallOrigin kMainPage{"main", "main", true};

// Pins the size and shape of the table, so a grant added, dropped or widened to another window
// fails here even when no other test names its key.
TEST(Permissions, OneHundredSixGrantsAllForLocalPagesInWindowMain) {
  PermissionTable table = app_context::main_window_permissions();
  EXPECT_EQ(table.allowed.size(), 106u);
  for (const auto& [key, grants] : table.allowed) {
    // This has to be an assertion that stops the test, because the lines below read grants[0],
    // which does not exist in an empty list.
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_TRUE(grants[0].local) << key;
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << key;
    // With no web-view pattern the window pattern alone decides, which is why an origin with an
    // empty web-view label still passes in the origin cases below.
    EXPECT_TRUE(grants[0].webviews.empty()) << key;
  }
  EXPECT_EQ(table.opener_url_scope,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(Permissions, WhatTheInterfaceUsesIsAllowedEverySetterAndOtherDialogIsRefused) {
  PermissionTable table = app_context::main_window_permissions();
  for (const char* key :
       {"dialog.open", "dialog.save", "event.listen", "event.unlisten", "window.minimize",
        "window.toggle_maximize", "window.internal_toggle_maximize", "window.close",
        "window.is_maximized", "window.is_focused", "window.start_dragging", "opener.open_url",
        "updater.download_and_install", "menu.set_as_help_menu_macos", "tray.set_visible"}) {
    EXPECT_TRUE(check_permission(table, key, kMainPage).ok()) << key;
  }
  // The last five keys are near misses of "window.minimize": empty, the bare prefix, a capital
  // letter, a trailing space and a star. They hold the lookup to the exact key, and a star in a
  // requested key is not a pattern.
  for (const char* key : {"window.set_title",
                          "window.set_size",
                          "window.set_position",
                          "window.set_icon",
                          "window.set_decorations",
                          "window.set_always_on_top",
                          "window.set_min_size",
                          "window.create",
                          "window.destroy",
                          "window.show",
                          "window.hide",
                          "window.set_focus",
                          "webview.create",
                          "webview.set_zoom",
                          "webview.print",
                          "webview.clear_all_browsing_data",
                          "dialog.message",
                          "dialog.ask",
                          "dialog.confirm",
                          "opener.open_path",
                          "",
                          "window",
                          "Window.minimize",
                          "window.minimize ",
                          "window.*"}) {
    Status refused = check_permission(table, key, kMainPage);
    ASSERT_FALSE(refused.ok()) << key;
    // The refusal quotes the key exactly as it was asked for, so the trailing space shows and an
    // empty key gives two adjacent backticks.
    EXPECT_EQ(refused.error(), "`" + std::string(key) + "` is not allowed for this page");
  }
}

TEST(Permissions, OnlyTheProgramsOwnPageInWindowMain) {
  PermissionTable table = app_context::main_window_permissions();
  struct Case {
    CallOrigin origin;
    bool allowed;
  };
  // Each refused case changes one field of an allowed origin. The label "main2" guards against a
  // prefix match and "Main" against ignoring letter case.
  const Case cases[] = {
      {{"main", "main", true}, true},      {{"main", "", true}, true},
      {{"main", "main", false}, false},     // a page from elsewhere
      {{"settings", "main", true}, false},  // no web-view pattern stands in for the window
      {{"Main", "main", true}, false},     {{"main2", "main", true}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_permission(table, "window.minimize", c.origin).ok(), c.allowed)
        << c.origin.window << "/" << c.origin.webview << "/" << c.origin.own_page;
  }
}

TEST(Permissions, PatternsMatchWholeLabelsWithStarsForAnyRun) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // In "axxbyyc" the first star takes "xx" and the second "yy"; without the final "c" nothing is
  // left for the pattern's last letter. For "*x" against "xxxx" the star has to take three
  // characters, so a matcher that settles for the first "x" would wrongly fail.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "mainx", false},
      {"main", "", false},
      {"*", "", true},
      {"*", "anything", true},
      {"https://*", "https://a/b", true},
      {"https://*", "http://a", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*x", "xxxx", true},
      {"a**b", "ab", true},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pattern_matches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

TEST(Permissions, TheOpenerScopeTakesWebAndMailAddressesNotFiles) {
  PermissionTable table = app_context::main_window_permissions();
  for (const char* url : {"https://quarn-trovik.app/login", "http://127.0.0.1:8465/",
                          "mailto:ada@example.com", "tel:+4930123"}) {
    EXPECT_TRUE(in_url_scope(table.opener_url_scope, url)) << url;
  }
  // A path or another scheme matches none of the four patterns. "HTTPS//x" has no colon, so it
  // fails whatever the rule on letter case.
  for (const char* url : {"file:///etc/passwd", "/usr/bin/xterm", "C:\\Windows\\notepad.exe",
                          "javascript:alert(1)", "smb://host/share", "", "HTTPS//x"}) {
    EXPECT_FALSE(in_url_scope(table.opener_url_scope, url)) << url;
  }
}

}  // namespace
}  // namespace quarn::shell
