// quarn-ui-harness DATA_DIR
//
// Test-only: the user interface in a real browser against the real command dispatcher. Serves
// the embedded files on a loopback port and adds one script to the page that stands in for the
// window's message channel: the page's messages go over HTTP to the same page bridge the window
// uses, in front of the dispatcher on the headless shell, and events come back by long polling.
// The shell's own operations are fakes the test steers (window state, focus, dialog answers).
//
// Prints "listening http://127.0.0.1:PORT" once it serves; ends when standard input closes.
//
// Routes besides the page's files:
//   GET  /harness/bridge.js            the stand-in for the message channel
//   POST /harness/ipc                  one page message -> its answer envelope
//   GET  /harness/events?after=N       events numbered above N (waits up to 20 s for one)
//   POST /harness/dialog  {"answer": "/path" | null}   the next dialog's answer
//   POST /harness/focus   {"focused": bool}            focus gained or lost
//   POST /harness/emit    {"event": name, "payload": value}   an event as the program emits it
//   POST /harness/hold    {"hold": bool}   analyses wait at their start while held
//   GET  /harness/log                  the shell operations and dialogs the page called
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "auth/server/server.h"
#include "context/application_context.h"
#include "desktop/dispatcher.h"
#include "embedded_assets/embedded_assets.h"
#include "event_log.h"
#include "fake_shell.h"
#include "json/read.h"
#include "shell/asset_serving.h"
#include "shell/page_bridge.h"
#include "shell_headless/headless_app.h"

namespace quarn::ui_harness {
namespace {

constexpr const char* kBridgeScript = R"JS(
(() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.quarn) return;  // a test's own channel stays
  let after = __AFTER__;
  window.webkit = {
    messageHandlers: {
      quarn: {
        postMessage: async (message) => {
          const response = await fetch('/harness/ipc', {
            method: 'POST',
            headers: { 'content-type': 'application/json' },
            body: message,
          });
          return await response.text();
        },
      },
    },
  };
  const poll = async () => {
    for (;;) {
      try {
        const response = await fetch('/harness/events?after=' + after);
        for (const event of await response.json()) {
          after = event.seq;
          const deliver = window.__quarnShellEvent;
          if (typeof deliver === 'function') deliver(event.name, event.payload);
        }
      } catch {
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
    }
  };
  poll();
})();
)JS";

// Analyses wait here while the test holds them, so it can look at the page meanwhile.
class Gate {
 public:
  void set(bool held) {
    {
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !held_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
};

http::Response json_answer(std::string text) { return http::json_text(std::move(text)); }

json::Value body_field(const http::Request& request, std::string_view key) {
  auto parsed = json::parse(request.body);
  if (!parsed || !parsed->is_object()) return nullptr;
  const json::Value* value = parsed->find(key);
  return value ? *value : json::Value(nullptr);
}

uint64_t after_from_query(const std::string& query) {
  constexpr std::string_view key = "after=";
  size_t at = query.find(key);
  return at == std::string::npos ? 0 : std::strtoull(query.c_str() + at + key.size(), nullptr, 10);
}

// The page with the stand-in channel loaded before the page's own module script.
std::string page_with_bridge(std::string page) {
  size_t head = page.find("<head>");
  if (head != std::string::npos) {
    page.insert(head + 6, "\n    <script src=\"/harness/bridge.js\"></script>");
  }
  return page;
}

}  // namespace
}  // namespace quarn::ui_harness

int main(int argc, char** argv) {
  using namespace quarn;
  using namespace quarn::ui_harness;
  if (argc != 2) {
    std::cerr << "usage: quarn-ui-harness DATA_DIR\n";
    return 2;
  }

  shell::AppContext context = app_context::create_application_context(
      app_embedded_assets::embedded_asset_table(), app_embedded_assets::embedded_window_icon());
  const shell::PermissionTable permissions = context.permissions;
  const shell::AssetTable assets = context.assets;

  auto events = std::make_shared<EventLog>();
  std::shared_ptr<shell::PageBridge> bridge;
  auto push = [events, &bridge](std::string name, std::string payload) {
    if (bridge && bridge->listening(name)) events->push(std::move(name), std::move(payload));
  };

  auto gate = std::make_shared<Gate>();
  desktop::AnalysisJobs jobs = desktop::engine_jobs();
  jobs.repo = [gate, real = jobs.repo](const std::string& path,
                                       const report::AnalysisOptions& options,
                                       std::shared_ptr<shell::AppHandle> app) {
    gate->pass();
    return real(path, options, std::move(app));
  };

  shell_headless::HeadlessOptions options;
  options.data_dir = argv[1];
  options.on_event = [push](const shell_headless::RecordedEvent& event) {
    push(event.name, event.payload);
  };
  shell_headless::HeadlessBuilder builder(std::move(options));
  builder.set_command_handler(desktop::make_dispatcher(desktop::DesktopServices{
      std::make_shared<desktop::Runtime>(), desktop::make_account_commands(), std::move(jobs)}));
  auto built = builder.build_headless(std::move(context));
  if (!built) {
    std::cerr << "harness: " << built.error() << '\n';
    return 1;
  }
  std::shared_ptr<shell_headless::HeadlessApp> app = std::move(built).value();

  auto fake = std::make_shared<FakeShell>(push);
  bridge = std::make_shared<shell::PageBridge>(
      permissions,
      [app](std::string name, shell::CommandArguments args, shell::Reply reply) {
        auto shared = std::make_shared<shell::Reply>(std::move(reply));
        app->call(std::move(name), std::move(args),
                  [shared](shell::Answer answer) { shared->send(std::move(answer)); });
      },
      fake->operations());
  // Started once the bridge is in place: every event passes through it.
  std::thread loop([app] { app->run(); });
  auto stopping = std::make_shared<std::atomic<bool>>(false);

  auto router = std::make_shared<server::Router>();
  auto serve_asset = [assets](const std::string& path) {
    auto file = shell::serve_file(assets, path);
    if (!file) return http::plain_text(404, file.error());
    std::string bytes = std::move(file->bytes);
    if (path == "/" || path == "/index.html") bytes = page_with_bridge(std::move(bytes));
    http::Response response;
    response.headers.add("Content-Type", file->content_type);
    response.headers.add("Cache-Control", "no-store");
    response.body = std::move(bytes);
    return response;
  };
  for (const char* path : {"/", "/index.html", "/icon.png"}) {
    router->get(path, [serve_asset, path](http::Request&) { return serve_asset(path); });
  }
  router->get("/assets/:file",
              [serve_asset](http::Request& request) { return serve_asset(request.path); });
  router->get("/harness/bridge.js", [events](http::Request&) {
    std::string script = kBridgeScript;
    script.replace(script.find("__AFTER__"), 9, std::to_string(events->last()));
    http::Response response;
    response.headers.add("Content-Type", "text/javascript; charset=utf-8");
    response.headers.add("Cache-Control", "no-store");
    response.body = std::move(script);
    return response;
  });
  router->post(
      "/harness/ipc",
      [bridge, stopping](http::Request& request) {
        auto done = std::make_shared<std::promise<std::string>>();
        auto answer = done->get_future();
        // The harness's page counts as the program's own page in window "main".
        bridge->receive({"main", "main", true}, request.body,
                        [done](std::string envelope) { done->set_value(std::move(envelope)); });
        // A call the program never answers (an install that restarts) must not hold the
        // harness's end.
        while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
          if (*stopping) return http::plain_text(503, "the harness is ending");
        }
        return json_answer(answer.get());
      },
      // A whole Report travels with save_markdown_report.
      server::BodyKind::json, 256u << 20);
  router->get("/harness/events", [events](http::Request& request) {
    return json_answer(events->after(after_from_query(request.query), std::chrono::seconds(20)));
  });
  router->post(
      "/harness/dialog",
      [fake](http::Request& request) {
        fake->script_dialog(body_field(request, "answer"));
        return http::status_only(204);
      },
      server::BodyKind::json);
  router->post(
      "/harness/focus",
      [fake](http::Request& request) {
        json::Value focused = body_field(request, "focused");
        fake->set_focused(focused.is_bool() && focused.as_bool());
        return http::status_only(204);
      },
      server::BodyKind::json);
  router->post(
      "/harness/emit",
      [app](http::Request& request) {
        json::Value event = body_field(request, "event");
        if (!event.is_string()) return http::plain_text(400, "event needs a name");
        app->handle()->emit(event.as_string(), json::to_json(body_field(request, "payload")));
        return http::status_only(204);
      },
      server::BodyKind::json);
  router->post(
      "/harness/hold",
      [gate](http::Request& request) {
        json::Value hold = body_field(request, "hold");
        gate->set(hold.is_bool() && hold.as_bool());
        return http::status_only(204);
      },
      server::BodyKind::json);
  router->get("/harness/log", [fake](http::Request&) { return json_answer(fake->log()); });

  auto runtime = server::Runtime::create();
  if (!runtime) {
    std::cerr << "harness: " << runtime.error() << '\n';
    return 1;
  }
  auto listener = server::bind_listener(*runtime.value(), "127.0.0.1", 0);
  if (!listener) {
    std::cerr << "harness: " << listener.error() << '\n';
    return 1;
  }
  uint16_t port = listener->port();
  server::serve(*runtime.value(), std::move(listener).value(), router);
  std::printf("listening http://127.0.0.1:%u\n", static_cast<unsigned>(port));
  std::fflush(stdout);

  // Runs until whoever started it closes standard input (or ends).
  char buffer[256];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  gate->set(false);
  *stopping = true;
  events->close();
  runtime.value()->shutdown();
  app->close();
  loop.join();
  std::fflush(nullptr);
  std::_Exit(0);
}
