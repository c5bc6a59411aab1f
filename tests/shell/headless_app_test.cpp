/*
 * Runs the application loop without a window and checks what comes out of it: command answers,
 * recorded events and URLs, the exit code and the script output. Calls made with invoke() wait in
 * a queue until run(), which performs the setup, passes each call to the command handler and
 * returns once the app is closed or restarted. The script tests feed the same loop from text lines
 * or from a list of commands and read the answers from a string stream after run() has returned.
 * Two tests need no loop and check only how command-line words are split into commands and
 * arguments.
 */
#include "shell_headless/headless_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <sstream>
#include <thread>

#include "shell_headless/script.h"

namespace quarn::shell {
namespace {

// The one default window matters: building from a context without windows fails, and the first
// test expects this one to be created under the name "main".
AppContext test_context() {
  AppContext context;
  context.identifier = "com.quarn.trovik";
  context.windows.push_back(WindowConfig{});
  return context;
}

json::Value object_with(std::string key, json::Value value) {
  json::Object o;
  o.set(std::move(key), std::move(value));
  return o;
}

// Answers "echo" on the calling thread with its arguments, "later" from another thread.
CommandHandler echo_handler(std::vector<std::string>* order, std::thread::id* loop_thread) {
  // The lambda copies the two pointers, not what they point to, so the vector and the thread id
  // must outlive the app. Null means nothing is recorded. The name is noted before it is compared,
  // so unknown commands show up in the order as well.
  return [=](CommandCall& call) {
    if (order) order->push_back(call.name);
    if (loop_thread) *loop_thread = std::this_thread::get_id();
    if (call.name == "echo") {
      call.reply.ok(json::to_json(call.args.value()));
      return true;
    }
    if (call.name == "later") {
      // The reply is moved into the thread because the call belongs to the loop and may be gone
      // when the thread runs. Nothing joins the thread; the script tests rely on run() not
      // returning before this answer is written.
      std::thread([reply = std::move(call.reply)]() mutable { reply.ok("\"late\""); }).detach();
      return true;
    }
    // The reply is left untouched here: false makes the app itself answer with the unknown command
    // text.
    return false;
  };
}

TEST(HeadlessApp, RunsSetupBeforeQueuedCallsThenAnswersInOrderOnTheLoopThread) {
  std::vector<std::string> order;
  std::thread::id loop_thread;
  shell_headless::HeadlessBuilder builder;
  builder.set_setup([&](AppHandle&) {
    order.push_back("setup");
    return Status{};
  });
  builder.set_command_handler(echo_handler(&order, &loop_thread));
  auto app = builder.build_headless(test_context());
  ASSERT_TRUE(app.ok());

  // Nothing runs yet: the calls and the close() after them are queued, and the futures are filled
  // during run(). The close() does not drop the calls made before it.
  auto first = (*app)->invoke("echo", object_with("n", 1));
  auto unknown = (*app)->invoke("ECHO", json::Object());
  auto second = (*app)->invoke("echo", object_with("n", 2));
  (*app)->close();
  EXPECT_EQ((*app)->run(), 0);

  // The test thread both queues the calls and runs the loop, so the thread id alone would not show
  // that they waited; "setup" standing first does. "ECHO" reaches the handler but is not "echo",
  // as names are case-sensitive.
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "echo", "ECHO", "echo"}));
  EXPECT_EQ(loop_thread, std::this_thread::get_id());
  EXPECT_EQ((*app)->created_windows(), std::vector<std::string>{"main"});
  EXPECT_EQ(first.get(), (Answer{true, R"({"n":1})"}));
  EXPECT_EQ(unknown.get(), (Answer{false, unknown_command_text("ECHO")}));
  EXPECT_EQ(second.get(), (Answer{true, R"({"n":2})"}));
}

TEST(HeadlessApp, FailingSetupOrMissingWindowStopsTheProgram) {
  shell_headless::HeadlessBuilder failing;
  failing.set_setup([](AppHandle&) { return Status(err("no")); });
  auto app = failing.build_headless(test_context());
  ASSERT_TRUE(app.ok());
  // A failing setup is not seen by build_headless(), since setup runs inside run(); it shows as
  // exit code 101.
  EXPECT_EQ((*app)->run(), 101);

  shell_headless::HeadlessBuilder empty;
  EXPECT_FALSE(empty.build(AppContext{}).ok());
}

TEST(HeadlessApp, HandleRecordsEventsUrlsAndRestart) {
  std::vector<shell_headless::RecordedEvent> seen;
  shell_headless::HeadlessOptions options;
  options.data_dir = "/tmp/quarn-injected";
  // The callback writes to seen by reference, so seen is declared before the builder and the app.
  options.on_event = [&](const shell_headless::RecordedEvent& e) { seen.push_back(e); };
  shell_headless::HeadlessBuilder builder(std::move(options));
  builder.set_command_handler([](CommandCall& call) {
    call.app->emit("analysis-progress", R"({"phase":"commits","current":0,"total":0})");
    // Captures a copy of the app pointer rather than the call, which may be over when the thread
    // runs. The request can come before or after the reply below; the answer is expected to arrive
    // either way.
    std::thread([app = call.app] { app->request_restart(); }).detach();
    call.reply.ok("null");
    return true;
  });
  auto app = builder.build_headless(test_context());
  ASSERT_TRUE(app.ok());
  auto handle = (*app)->handle();
  EXPECT_EQ(handle->app_data_dir().value(), "/tmp/quarn-injected");
  EXPECT_EQ(handle->context().identifier, "com.quarn.trovik");

  // The handle works before run(). An https address is accepted and a file address refused.
  EXPECT_TRUE(handle->open_url("https://example.org/x").ok());
  EXPECT_FALSE(handle->open_url("file:///etc/passwd").ok());
  (*app)->fail_open_url("no browser");
  EXPECT_EQ(handle->open_url("https://example.org/y").error(), "no browser");
  // Only the address that was really opened is kept; the refused one and the one that failed with
  // "no browser" leave no entry.
  EXPECT_EQ((*app)->opened_urls(), std::vector<std::string>{"https://example.org/x"});

  auto answer = (*app)->invoke("anything", json::Object());
  EXPECT_EQ((*app)->run(), 0);  // ended by the restart request, not by close()
  EXPECT_TRUE((*app)->restart_requested());
  EXPECT_TRUE(answer.get().ok);
  std::vector<shell_headless::RecordedEvent> expected{
      {"analysis-progress", R"({"phase":"commits","current":0,"total":0})"}};
  // The event arrives by two routes, the app's own record and the on_event callback, and both must
  // hold the same single entry.
  EXPECT_EQ((*app)->events(), expected);
  EXPECT_EQ(seen, expected);
}

TEST(HeadlessScript, AnswersEveryLineThenCloses) {
  // Two commands succeed and three fail, each in its own way: {oops is not JSON, null is JSON but
  // not an object, and nope is declined by the handler. No line asks to close, so the end of the
  // input has to end the run.
  auto in = std::make_shared<std::istringstream>(
      "# a comment\n"
      "\n"
      "later\n"
      "echo {\"path\": \"/a b\"}\n"
      "echo {oops\n"
      "echo null\n"
      "nope\n");
  std::ostringstream out;
  shell_headless::HeadlessBuilder builder(shell_headless::script_options(in, out));
  builder.set_command_handler(echo_handler(nullptr, nullptr));
  auto app = builder.build(test_context());
  ASSERT_TRUE(app.ok());
  EXPECT_EQ((*app)->run(),
            shell_headless::kScriptCommandFailed);  // a line was answered with an error

  // Lines are searched for one by one, because "later" is answered from another thread and its
  // place in the output is not fixed.
  std::string text = out.str();
  EXPECT_NE(text.find("ok later \"late\"\n"), std::string::npos) << text;
  // The arguments were parsed and written anew: the space after the colon is gone, the one inside
  // the string stays.
  EXPECT_NE(text.find("ok echo {\"path\":\"/a b\"}\n"), std::string::npos) << text;
  EXPECT_NE(text.find("error echo \"arguments are not JSON: "), std::string::npos) << text;
  EXPECT_NE(text.find("error echo \"" + std::string(kArgumentsNotAnObject) + "\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("error nope \"" + unknown_command_text("nope") + "\"\n"), std::string::npos)
      << text;
}

// A script is answered once: a restart request (an installed update) is refused, and the lines
// after it are answered as before.
TEST(HeadlessScript, TheScriptIsNotStartedAnew) {
  auto in = std::make_shared<std::istringstream>("restart\nlater\n");
  std::ostringstream out;
  shell_headless::HeadlessBuilder builder(shell_headless::script_options(in, out));
  // Wraps the echo handler: only "restart" is handled here, and its answer carries what
  // request_restart() returned.
  builder.set_command_handler([later = echo_handler(nullptr, nullptr)](CommandCall& call) {
    if (call.name != "restart") return later(call);
    call.reply.ok(call.app->request_restart() ? "true" : "false");
    return true;
  });
  auto app = builder.build_headless(test_context());
  ASSERT_TRUE(app.ok());
  // A refused restart is still a successful answer with the value false, so the exit code stays 0.
  EXPECT_EQ((*app)->run(), 0);
  EXPECT_FALSE((*app)->restart_requested());
  EXPECT_NE(out.str().find("ok restart false\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("ok later \"late\"\n"), std::string::npos) << out.str();
}

// A word is one JSON text whatever it holds: its line breaks are white space inside the
// arguments, never the start of another command.
TEST(HeadlessScript, EachArgumentsWordBelongsWholeToTheCommandBeforeIt) {
  using C = shell_headless::ScriptCommand;
  // "close" is missing from this list, yet the test below expects it as a command:
  // commands_from_words() knows it without asking.
  auto known = [](std::string_view word) {
    return word == "list_scans" || word == "is_git_repo" || word == "clear_scans";
  };
  auto read = [&](const std::vector<std::string>& words) {
    auto commands = shell_headless::commands_from_words(words, known);
    EXPECT_TRUE(commands.ok()) << commands.error();
    return commands.ok() ? *commands : std::vector<C>{};
  };
  // A word after a command is either the next command or its arguments: list_scans is followed by
  // a known name and gets an empty text, while is_git_repo takes the JSON word.
  EXPECT_EQ(read({"list_scans", "is_git_repo", R"({"path":"."})", "clear_scans", "close"}),
            (std::vector<C>{{"list_scans", ""},
                            {"is_git_repo", R"({"path":"."})"},
                            {"clear_scans", ""},
                            {"close", ""}}));
  EXPECT_EQ(read({}), std::vector<C>{});
  // The argument text is kept as written, line breaks included, and a given "{}" stays distinct
  // from arguments left out.
  EXPECT_EQ(read({"is_git_repo", "{\n  \"path\": \"/tmp\"\n}", "list_scans", "{}"}),
            (std::vector<C>{{"is_git_repo", "{\n  \"path\": \"/tmp\"\n}"}, {"list_scans", "{}"}}));
}

// A line is read whole before anything runs: one word that is neither a known command nor the
// one JSON object after a command refuses all of it, with a sentence naming that word as the
// terminal can show it.
TEST(HeadlessScript, AWordThatIsNeitherCommandNorArgumentsRefusesTheWholeLine) {
  auto known = [](std::string_view word) { return word == "clear_scans" || word == "list_scans"; };
  // The error is a part the message must contain, not the whole of it. Each case needs at least
  // one word, as the failure message below uses back().
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const Case cases[] = {
      {{"clear_scans", "oops"},
       "`oops` is neither a command nor the arguments of `clear_scans` (one JSON object): "
       "expected value at line 1 column 1"},
      {{"clear_scans", "help"}, "`help` is neither a command nor the arguments of `clear_scans`"},
      {{"oops", "clear_scans"}, "`oops` is not a command"},
      {{"clear_scans", "{}", "{}"}, "`{}` is not a command"},
      {{"CLEAR_SCANS"}, "`CLEAR_SCANS` is not a command"},
      {{"clear_scans", "\xef\xbb\xbf{}"},
       "\"\\ufeff{}\" is neither a command nor the arguments of `clear_scans`"},
      {{"clear_scans", "\xc2\xa0{}"},
       "\"\\u00a0{}\" is neither a command nor the arguments of `clear_scans`"},
      {{"\xe2\x80\xae"
        "clear_scans"},
       "\"\\u202eclear_scans\" is not a command"},
      {{"clear_scans", ""}, "\"\" is neither a command nor the arguments of `clear_scans`"},
      {{"clear_scans", "{}\nclear_scans"},
       "\"{}\\nclear_scans\" is neither a command nor the arguments of `clear_scans`"},
      {{"clear_scans", "null"},
       "the arguments of `clear_scans` must be one JSON object, not `null`"},
      {{"list_scans", "[]", "clear_scans"},
       "the arguments of `list_scans` must be one JSON object, not `[]`"},
  };
  for (const Case& c : cases) {
    auto read = shell_headless::commands_from_words(c.words, known);
    ASSERT_FALSE(read.ok()) << c.words.back();
    EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    // Whatever the word held, the message may contain printable ASCII only, 0x20 to 0x7e.
    for (unsigned char byte : read.error())
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << read.error();
  }
  // A long word is named by its start.
  auto long_word =
      shell_headless::commands_from_words({"list_scans", "[" + std::string(200, '1') + "]"}, known);
  ASSERT_FALSE(long_word.ok());
  // The word has 202 characters, so a message below 160 cannot hold it whole.
  EXPECT_LT(long_word.error().size(), 160u) << long_word.error();
}

// Given as a list, and refused unless the arguments are one JSON object or left out.
TEST(HeadlessScript, AListOfCommandsRunsOnlyWithObjectArguments) {
  // The second text begins with a valid object, but what follows its line break makes the whole
  // text invalid; clear_scans is not run as a command of its own. The empty text counts as
  // arguments left out and is echoed as {}.
  std::ostringstream out;
  shell_headless::HeadlessBuilder builder(shell_headless::script_options(
      std::vector<shell_headless::ScriptCommand>{{"echo", "{\n  \"path\": \"/a b\"\n}"},
                                                 {"echo", "{}\nclear_scans"},
                                                 {"echo", "null"},
                                                 {"echo", ""}},
      out));
  builder.set_command_handler(echo_handler(nullptr, nullptr));
  auto app = builder.build(test_context());
  ASSERT_TRUE(app.ok());
  EXPECT_EQ((*app)->run(), shell_headless::kScriptCommandFailed);
  // Refusals are written at once, answers as the loop gives them: the order of the two differs.
  std::vector<std::string> lines;
  std::istringstream written(out.str());
  for (std::string line; std::getline(written, line);) lines.push_back(line);
  // Sorted by bytes, errors come before answers, and {"path" before {} because a quote sorts below
  // a closing brace. Comparing the full list also rules out a fifth line.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "error echo \"arguments are not JSON: trailing characters at line 2 column 1\"",
                "error echo \"" + std::string(kArgumentsNotAnObject) + "\"",
                "ok echo {\"path\":\"/a b\"}", "ok echo {}"}));
}

}  // namespace
}  // namespace quarn::shell
