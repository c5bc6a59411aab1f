/*
 * Runs start with a builder that only writes down what is asked of it, then compares that log, the
 * exit code and the error text with what start-up must do. Control passes from start to
 * create_context, then create_builder, then through build to run, where the fake app calls the
 * setup hook. StartupHarness owns the log, managed state and command handler and lends them to the
 * builder by pointer, so a test can read them once start has returned. Other tests call setup_app
 * directly, close a headless shell during an analysis, or read the real application context.
 */
#include "desktop/startup.h"

#include <gtest/gtest.h>

#include <latch>
#include <sstream>
#include <stdexcept>

#include "context/application_context.h"
#include "desktop/update_commands.h"
#include "dispatcher_harness.h"
#include "shell_headless/headless_app.h"

namespace quarn::desktop {
namespace {

using test::RecordingAccount;

// Records every builder operation in order; its app records "run", calls the setup hook with a
// stub handle and returns `exit_code`.
class FakeBuilder final : public shell::AppBuilder {
 public:
  // These three point into the StartupHarness, which must outlive the builder. They have no
  // default, so create_builder has to set them before start makes its first call.
  std::vector<std::string>* log;
  shell::ManagedState* state;
  shell::CommandHandler* handler;
  std::string build_error;
  int exit_code = 0;

  void register_plugin(shell::PluginKind kind) override {
    log->push_back("plugin " + std::string(shell::plugin_name(kind)));
  }
  void set_setup(shell::SetupHook hook) override {
    log->push_back("setup");
    setup_ = std::move(hook);
  }
  void set_command_handler(shell::CommandHandler h) override {
    log->push_back("handler");
    *handler = std::move(h);
  }
  Result<std::unique_ptr<shell::App>> build(shell::AppContext) override {
    log->push_back("build");
    // The step is logged before the error is returned, so the log of a failed build ends with
    // "build" and has no "run".
    if (!build_error.empty()) return err(build_error);
    // The app keeps a plain pointer to this builder for its log, hook and exit code, so the
    // builder has to live until run returns.
    return std::unique_ptr<shell::App>(std::make_unique<FakeApp>(this));
  }

 protected:
  // The value arrives with its type erased. Storing it under the same type index lets
  // state.get<UpdaterConfigured>() find it after start returns.
  void manage_value(std::type_index type, std::shared_ptr<const void> value) override {
    log->push_back(type == typeid(UpdaterConfigured) ? "manage UpdaterConfigured" : "manage other");
    state->put(type, std::move(value));
  }

 private:
  struct FakeApp final : shell::App {
    explicit FakeApp(FakeBuilder* b) : builder(b) {}
    int run() override {
      builder->log->push_back("run");
      test::StubHandle handle("/unused");
      // A failing hook ends the run with 101 before exit_code is looked at, so a test that expects
      // 0 also proves that the hook succeeded.
      if (Status s = builder->setup_(handle); !s) return 101;
      return builder->exit_code;
    }
    FakeBuilder* builder;
  };
  shell::SetupHook setup_;
};

struct StartupHarness {
  std::vector<std::string> log;
  shell::ManagedState state;
  shell::CommandHandler handler;
  std::shared_ptr<RecordingAccount> account = std::make_shared<RecordingAccount>();
  std::ostringstream errors;
  std::string build_error;
  bool builder_made = false;

  int start_with(std::function<shell::AppContext()> create_context) {
    StartupParts parts;
    parts.create_context = std::move(create_context);
    parts.create_builder = [this] {
      builder_made = true;
      auto b = std::make_unique<FakeBuilder>();
      b->log = &log;
      b->state = &state;
      b->handler = &handler;
      b->build_error = build_error;
      return b;
    };
    parts.services = DesktopServices{std::make_shared<Runtime>(), account, AnalysisJobs{}};
    return start(std::move(parts), errors);
  }
};

shell::AppContext context_with_plugins(std::vector<std::string> keys) {
  shell::AppContext context;
  context.identifier = "com.quarn.trovik";
  context.windows.push_back(shell::WindowConfig{});
  for (auto& k : keys) context.plugins.emplace(k, json::Object());
  return context;
}

TEST(Startup, RegistersInOrderAndTheUpdaterOnlyForTheExactKey) {
  struct Case {
    std::vector<std::string> keys;
    bool updater;
  };
  // The key must match to the letter: a capital U or a trailing space leaves the flag false and
  // the updater plugin out, while another plugin beside it changes nothing.
  const Case cases[] = {
      {{"updater"}, true},  {{"dialog", "updater"}, true},
      {{"Updater"}, false}, {{"updater "}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    StartupHarness h;
    EXPECT_EQ(h.start_with([&] { return context_with_plugins(c.keys); }), 0);
    // The opener and dialog plugins are registered whatever the context lists; the updater comes
    // after them and before the flag is managed.
    std::vector<std::string> expected{"plugin opener", "plugin dialog"};
    if (c.updater) expected.push_back("plugin updater");
    for (const char* s : {"manage UpdaterConfigured", "setup", "handler", "build", "run"}) {
      expected.push_back(s);
    }
    EXPECT_EQ(h.log, expected);
    // The flag is managed in both outcomes, so its reader finds false and not a missing value.
    // ASSERT stops here on null, which the next line would dereference.
    ASSERT_NE(h.state.get<UpdaterConfigured>(), nullptr);
    EXPECT_EQ(h.state.get<UpdaterConfigured>()->value, c.updater);
    EXPECT_EQ(h.account->local_server_starts.load(), 1);  // the setup hook ran
    EXPECT_TRUE(h.errors.str().empty());
  }
}

// A data folder that an earlier version made with the default umask is closed to other users at
// start; a missing one is not made there.
TEST(Startup, TheSetupHookClosesAnExistingDataFolderToOthers) {
  test::TempFolder temp;
  test::RecordingAccount account;
  const std::filesystem::path data = temp.path() / "com.quarn.trovik";
  test::StubHandle missing(data);
  ASSERT_TRUE(setup_app(missing, account).ok());
  EXPECT_FALSE(std::filesystem::exists(data));

  std::filesystem::create_directories(data / "history");
  // Set outright, because the mode create_directories leaves depends on the umask of whoever runs
  // the test.
  std::filesystem::permissions(data, std::filesystem::perms(0755));
  test::StubHandle existing(data);
  ASSERT_TRUE(setup_app(existing, account).ok());
  EXPECT_EQ(std::filesystem::status(data).permissions(), std::filesystem::perms(0700));
  // One start for each setup_app call, so a missing folder does not keep the local server from
  // starting.
  EXPECT_EQ(account.local_server_starts.load(), 2);
}

TEST(Startup, InstalledDispatcherAnswersCommands) {
  StartupHarness h;
  ASSERT_EQ(h.start_with([] { return context_with_plugins({}); }), 0);
  ASSERT_TRUE(h.handler);
  test::TempFolder temp;
  shell::CommandCall call{"list_scans", shell::CommandArguments(),
                          std::make_shared<test::StubHandle>(temp.path()),
                          shell::Reply([](shell::Answer) {})};
  // True means the command is known. Its reply is already given when the handler returns, so the
  // next line needs no wait.
  EXPECT_TRUE(h.handler(call));
  EXPECT_TRUE(call.reply.answered());
  shell::CommandCall unknown{"nope", shell::CommandArguments(), call.app,
                             shell::Reply([](shell::Answer) {})};
  EXPECT_FALSE(h.handler(unknown));
}

TEST(Startup, ContextRunsOnAThreadWithAnEightMebibyteStack) {
  StartupHarness h;
  size_t stack = 0;
  // Measured inside create_context, since the stack in question is that of the thread which runs
  // it. Writing to the local by reference works because start waits for the context before it
  // returns.
  ASSERT_EQ(h.start_with([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return context_with_plugins({});
  }),
            0);
  EXPECT_GE(stack, size_t{8} << 20);
}

TEST(Startup, FailuresExitWith101AndTheirMessage) {
  StartupHarness failing_context;
  EXPECT_EQ(failing_context.start_with(
                []() -> shell::AppContext { throw std::runtime_error("context exploded"); }),
            101);
  EXPECT_EQ(failing_context.errors.str(),
            "context exploded\nthe generated application context failed during its creation\n");
  EXPECT_FALSE(failing_context.builder_made);  // nothing of the shell was set up
  EXPECT_TRUE(failing_context.log.empty());

  StartupHarness failing_build;
  failing_build.build_error = "no display";
  EXPECT_EQ(failing_build.start_with([] { return context_with_plugins({}); }), 101);
  EXPECT_EQ(failing_build.errors.str(), "error while running the application: no display\n");
  EXPECT_EQ(failing_build.log.back(), "build");
}

// The driver starts an analysis, waits until the job is running and closes the window. start must
// then return 0 while the job is still blocked on released, which job_done being false shows.
TEST(Startup, ClosingTheWindowDoesNotWaitForARunningAnalysis) {
  test::TempFolder temp;
  std::latch job_started(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> job_done{false};

  shell_headless::HeadlessOptions options;
  options.data_dir = temp.path();
  std::promise<shell::Answer> answer;
  options.driver = [&](shell_headless::HeadlessApp& app) {
    json::Object args;
    args.set("path", "/work/app");
    app.call("analyze_repo", shell::CommandArguments::of(args),
             [&](shell::Answer a) { answer.set_value(std::move(a)); });
    // Without this wait the window could close before the job began, and the test would prove
    // nothing.
    job_started.wait();
    app.close();
  };

  StartupParts parts;
  parts.create_context = [] { return app_context::create_application_context({}); };
  parts.create_builder = [&] { return std::make_unique<shell_headless::HeadlessBuilder>(options); };
  AnalysisJobs jobs;
  jobs.repo = [&](const std::string& path, const report::AnalysisOptions&,
                  std::shared_ptr<shell::AppHandle>) -> Result<RepoJobResult> {
    job_started.count_down();
    // The release comes only after start has returned, so a start that waited for the job would
    // hang here.
    released.wait();
    job_done = true;
    return RepoJobResult{test::small_report(path, 0), std::nullopt};
  };
  parts.services =
      DesktopServices{std::make_shared<Runtime>(), std::make_shared<RecordingAccount>(), jobs};
  std::ostringstream errors;

  EXPECT_EQ(start(std::move(parts), errors), 0);
  EXPECT_FALSE(job_done.load());
  // Let the abandoned job end before the test's objects go.
  release.set_value();
  auto late = answer.get_future();
  EXPECT_EQ(late.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(ApplicationContext, DescribesTheProgramAndItsOneWindow) {
  shell::AppContext context = app_context::create_application_context({});
  EXPECT_EQ(context.identifier, "com.quarn.trovik");
  EXPECT_EQ(context.package.product_name, "Quarn Trovik");
  EXPECT_EQ(context.package.version.text(), "0.1.0");
  EXPECT_EQ(context.package.description, "Find the files that slow your project down.");
  EXPECT_EQ(context.package.package_name, "quarn-trovik");
  ASSERT_EQ(context.windows.size(), 1u);
  const shell::WindowConfig& w = context.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quarn Trovik");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 820);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.center);
  EXPECT_TRUE(w.create_at_start && w.resizable && w.maximizable && w.visible && w.shadow);

  ASSERT_EQ(context.plugins.size(), 1u);
  const json::Value& updater = context.plugins.at("updater");
  const json::Value* pubkey = updater.find("pubkey");
  ASSERT_TRUE(pubkey && pubkey->is_string());
  EXPECT_EQ(pubkey->as_string().size(), 152u);
  const json::Value* endpoints = updater.find("endpoints");
  ASSERT_TRUE(endpoints && endpoints->is_array() && endpoints->as_array().size() == 1);
  const std::string& endpoint = endpoints->as_array()[0].as_string();
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  // The placeholders are still unfilled in the context; the updater puts in platform and version
  // when it is built.
  EXPECT_NE(endpoint.find("/updates/{{target}}-{{arch}}/{{current_version}}"), std::string::npos);
}

}  // namespace
}  // namespace quarn::desktop
