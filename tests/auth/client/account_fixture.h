/*
 * Routes each request to the fake service through a handler that a test can replace at any time
 * with answer(); until then every request gets 404. The constructor points the environment and
 * ctx_ at the fixture's own service, folders, browser and diagnostics stream. Tests then run
 * client code and look at requests() and browser_ to see what went out.
 */
#pragma once
// A fake account service on loopback named by QUARN_SERVER_URL, a private data folder and key
// folder, and a recording browser. Environment changes are undone after each test.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "auth/client/account_context.h"
#include "auth/client/browser.h"
#include "http_client/fake_http_server.h"
#include "http_client/scoped_env.h"
#include "temp/temp_folder.h"
#include "test_files.h"

namespace quarn::test {

class RecordingBrowser final : public auth_client::BrowserOpener {
 public:
  Status open(const std::string& url) override {
    opened.push_back(url);
    // The address is recorded before the refusal is returned, so a test can check what was
    // attempted even when opening fails.
    if (refusal) return err(*refusal);
    return {};
  }
  std::vector<std::string> opened;
  std::optional<std::string> refusal;
};

class AccountFixture : public ::testing::Test {
 protected:
  AccountFixture()
      : service_([this](const ReceivedRequest& r) {
          // The handler is copied under the lock and called after its release, so a slow answer
          // does not hold up answer().
          std::function<std::string(const ReceivedRequest&)> answer;
          {
            std::lock_guard lock(mutex_);
            answer = answer_;
          }
          return answer ? answer(r) : http_answer(404, "Not Found");
        }) {
    // Proxy settings of the machine could send the loopback requests elsewhere, so both spellings
    // of each variable are cleared.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
      env_.unset(name);
    env_.set("QUARN_SERVER_URL", service_.base_url());
    ctx_.data_dir = tmp_ / "data";
    ctx_.key_dir = tmp_ / "keys";
    ctx_.browser = &browser_;
    ctx_.diagnostics = &diagnostics_;
  }

  void answer(std::function<std::string(const ReceivedRequest&)> f) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(f);
  }
  std::vector<ReceivedRequest> requests() const { return service_.requests(); }
  std::string base() const { return service_.base_url(); }
  // The base address of a port where nothing listens.
  static std::string silent_base() {
    return "http://127.0.0.1:" + std::to_string(free_loopback_port());
  }

  TempFolder tmp_;
  ScopedEnv env_;
  RecordingBrowser browser_;
  std::ostringstream diagnostics_;
  auth_client::AccountContext ctx_;

 private:
  std::mutex mutex_;
  std::function<std::string(const ReceivedRequest&)> answer_;
  // Declared last so that it is built after mutex_ and answer_, which its handler uses, and
  // destroyed before them.
  FakeHttpServer service_;
};

inline const char* kProfileJson =
    R"({"id":42,"email":"ada@example.org","displayName":"Ada","provider":"local","avatarUrl":null})";

}  // namespace quarn::test
