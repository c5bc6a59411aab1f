// The page's one channel to the shell: commands only from the program's own page in window
// "main", operations only after the permission check, answers as envelopes.
#include "shell/page_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "context/permissions.h"
#include "json/read.h"

namespace quarn::shell {
namespace {

const CallOrigin kMainPage{"main", "main", true};

class PageBridgeTest : public ::testing::Test {
 protected:
  PageBridgeTest()
      : table_(app_context::main_window_permissions()),
        bridge_(
            table_,
            [this](std::string name, CommandArguments args, Reply reply) {
              commands_.push_back(name + " " + json::to_json(args.value()));
              if (auto report = args.member_text("report")) reports_.emplace_back(*report);
              if (name == "fails") {
                reply.error("Could not write '/tmp/a \"b\".md': No such file\nor folder");
              } else if (name == "known") {
                reply.ok("[1,{\"a\":null}]");
              } else if (name == "wide") {
                // é (2 bytes), € (3), 😀 (4, beyond U+FFFF), a byte that is no UTF-8, and a
                // quote and a backslash as the text writes them.
                reply.ok("[\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xFF \\\" \\\\\"]");
              } else if (name == "wide_error") {
                reply.error("Stored scan is unreadable: caf\xC3\xA9");
              } else {
                reply.error(unknown_command_text(name));
              }
            },
            operations()) {}

  ShellOperations operations() {
    ShellOperations ops;
    for (const char* key : {"window.minimize", "window.set_title", "opener.open_url"}) {
      ops[key] = [this, key](const json::Value&, Reply reply) {
        ran_.push_back(key);
        reply.ok("null");
      };
    }
    return ops;
  }

  std::string send(std::string_view message, const CallOrigin& origin = kMainPage) {
    std::optional<std::string> envelope;
    bridge_.receive(origin, message, [&](std::string text) {
      EXPECT_FALSE(envelope.has_value()) << "answered twice";
      envelope = std::move(text);
    });
    EXPECT_TRUE(envelope.has_value()) << message;
    return envelope.value_or("");
  }

  PermissionTable table_;
  PageBridge bridge_;
  std::vector<std::string> commands_;
  std::vector<std::string> reports_;  // the "report" arguments as the command received them
  std::vector<std::string> ran_;
};

TEST_F(PageBridgeTest, CommandsReachTheDispatcherAndAnswerInEnvelopes) {
  EXPECT_EQ(send(R"({"command":"known","args":{"id":"12"}})"),
            R"({"ok":true,"value":[1,{"a":null}]})");
  EXPECT_EQ(send(R"({"command":"known"})"), R"({"ok":true,"value":[1,{"a":null}]})");
  // The error text arrives unchanged once the page reads the envelope.
  std::string failed = send(R"({"command":"fails","args":{}})");
  auto parsed = json::parse(failed);
  ASSERT_TRUE(parsed.ok()) << failed;
  EXPECT_EQ(parsed->find("error")->as_string(),
            "Could not write '/tmp/a \"b\".md': No such file\nor folder");
  EXPECT_EQ(send(R"({"command":"LOAD_SCAN","args":{}})"),
            R"({"ok":false,"error":"unknown command `LOAD_SCAN`"})");
  EXPECT_EQ(commands_, (std::vector<std::string>{"known {\"id\":\"12\"}", "known {}", "fails {}",
                                                 "LOAD_SCAN {}"}));
}

// A record inside the arguments reaches the command as it was sent, so that its reader sees a
// key given twice; the arguments object itself keeps the last of a repeated key.
TEST_F(PageBridgeTest, RecordArgumentsArriveAsTheirOwnText) {
  send(
      R"({"command":"known","args":{"report":{"repoPath":"/a", "repoPath" : "/b"},"id":"1","id":"2"}})");
  send(R"({"command":"known","args":null})");
  EXPECT_EQ(commands_, (std::vector<std::string>{R"(known {"id":"2","report":{"repoPath":"/b"}})",
                                                 "known {}"}));
  EXPECT_EQ(reports_, std::vector<std::string>{R"({"repoPath":"/a", "repoPath" : "/b"})"});
}

// A name that is no command comes back in the envelope's JSON string, escaped.
TEST_F(PageBridgeTest, AnUnknownNameComesBackEscaped) {
  EXPECT_EQ(send(R"({"command":"a\u0000b\u000b\"x"})"),
            R"({"ok":false,"error":"unknown command `a\u0000b\u000b\"x`"})");
}

// The web engine takes an ASCII answer as it is, one byte per character: every other character
// travels as a \u escape and reads back as itself.
TEST_F(PageBridgeTest, AnswersAreAsciiAndReadBackAsTheSameText) {
  const std::string ok = send(R"({"command":"wide"})");
  EXPECT_EQ(ok, R"({"ok":true,"value":["caf\u00e9 \u20ac \ud83d\ude00 \ufffd \" \\"]})");
  auto parsed = json::parse(ok);
  ASSERT_TRUE(parsed.ok()) << ok;
  EXPECT_EQ(parsed->find("value")->as_array().at(0).as_string(),
            "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD \" \\");
  const std::string failed = send(R"({"command":"wide_error"})");
  EXPECT_EQ(failed, R"({"ok":false,"error":"Stored scan is unreadable: caf\u00e9"})");
  for (const std::string& envelope : {ok, failed}) {
    EXPECT_TRUE(std::all_of(envelope.begin(), envelope.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80;
    })) << envelope;
  }
}

TEST_F(PageBridgeTest, CommandsOnlyFromTheProgramsOwnPageInWindowMain) {
  const std::string refused =
      R"({"ok":false,"error":"commands are taken only from the program's own page in window \"main\""})";
  EXPECT_EQ(send(R"({"command":"known"})", {"main", "main", false}), refused);
  EXPECT_EQ(send(R"({"command":"known"})", {"other", "main", true}), refused);
  EXPECT_TRUE(commands_.empty());
}

TEST_F(PageBridgeTest, RefusedOperationsNeverRun) {
  EXPECT_EQ(send(R"({"op":"window.set_title","args":{"title":"x"}})"),
            R"({"ok":false,"error":"`window.set_title` is not allowed for this page"})");
  EXPECT_EQ(send(R"({"op":"window.minimize"})", {"main", "main", false}),
            R"({"ok":false,"error":"`window.minimize` is not allowed for this page"})");
  for (const char* url : {"file:///etc/passwd", "/etc/passwd", "javascript:alert(1)"}) {
    std::string answer =
        send(std::string(R"({"op":"opener.open_url","args":{"url":")") + url + "\"}}");
    EXPECT_NE(answer.find("outside the opener's scope"), std::string::npos) << answer;
  }
  EXPECT_NE(send(R"({"op":"opener.open_url","args":{}})").find("outside the opener's scope"),
            std::string::npos);
  EXPECT_TRUE(ran_.empty());

  EXPECT_EQ(send(R"({"op":"window.minimize"})"), R"({"ok":true,"value":null})");
  EXPECT_EQ(send(R"({"op":"opener.open_url","args":{"url":"mailto:ada@example.com"}})"),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(ran_, (std::vector<std::string>{"window.minimize", "opener.open_url"}));
  // Allowed, but this shell does not offer it.
  EXPECT_EQ(send(R"({"op":"tray.set_visible"})"),
            R"({"ok":false,"error":"`tray.set_visible` is not available in this shell"})");
}

TEST_F(PageBridgeTest, ListeningDecidesWhichEventsThePageGets) {
  EXPECT_FALSE(bridge_.listening("analysis-progress"));
  EXPECT_EQ(send(R"({"op":"event.listen","args":{"event":"analysis-progress"}})"),
            R"({"ok":true,"value":null})");
  EXPECT_TRUE(bridge_.listening("analysis-progress"));
  EXPECT_FALSE(bridge_.listening("window-focus"));
  send(R"({"op":"event.unlisten","args":{"event":"analysis-progress"}})");
  EXPECT_FALSE(bridge_.listening("analysis-progress"));
  EXPECT_NE(send(R"({"op":"event.listen","args":{}})").find("needs the event's name"),
            std::string::npos);
  // A page from elsewhere cannot subscribe.
  send(R"({"op":"event.listen","args":{"event":"analysis-progress"}})", {"main", "main", false});
  EXPECT_FALSE(bridge_.listening("analysis-progress"));
}

TEST_F(PageBridgeTest, MalformedMessagesAreAnsweredNotDropped) {
  for (const char* message : {"", "not json", "[1,2]", "\"text\"", R"({"command":"known",})"}) {
    EXPECT_EQ(send(message),
              R"({"ok":false,"error":"the shell could not read the page's message"})")
        << message;
  }
  for (const char* args : {"[1]", "[]", "\"x\"", "1", "true"}) {
    EXPECT_EQ(send(std::string(R"({"command":"known","args":)") + args + "}"),
              R"({"ok":false,"error":"the arguments of a call must be a JSON object"})")
        << args;
  }
  EXPECT_EQ(
      send(R"({"command":7})"),
      R"({"ok":false,"error":"the page's message names neither a command nor an operation"})");
  EXPECT_TRUE(commands_.empty());
}

}  // namespace
}  // namespace quarn::shell
