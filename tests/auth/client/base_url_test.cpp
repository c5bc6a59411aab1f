/*
 * Checks where the client takes the server address from: first the environment variable, then
 * serverUrl in the configuration file, then the built-in origin. Each source that is empty or
 * unusable hands over to the next, and no failure is reported to the caller. The fixture clears
 * the variable, so a test starts from the file alone.
 */
#include "auth/client/base_url.h"

#include <gtest/gtest.h>

#include "http_client/scoped_env.h"
#include "temp/temp_folder.h"
#include "test_files.h"

namespace quarn::auth_client {
namespace {

// auth.json is named by QUARN_CONFIG, so the machine's own configuration is never read.
class BaseUrlTest : public ::testing::Test {
 protected:
  BaseUrlTest() {
    env_.unset("QUARN_SERVER_URL");
    env_.set("QUARN_CONFIG", (tmp_ / "auth.json").string());
  }
  void config(const std::string& text) { test::write_file(tmp_ / "auth.json", text); }

  test::TempFolder tmp_;
  test::ScopedEnv env_;
};

TEST_F(BaseUrlTest, VariableWinsUnchangedThenTheFileThenTheBuiltInOrigin) {
  config(R"({"serverUrl":"http://127.0.0.1:8465"})");
  // The trailing slash and space must survive: the variable is used as it stands, while the file's
  // value loses its trailing slashes.
  env_.set("QUARN_SERVER_URL", "http://localhost:9000/ ");
  EXPECT_EQ(server_base_url(), "http://localhost:9000/ ");
  // A variable that is set but empty counts as not set.
  env_.set("QUARN_SERVER_URL", "");
  EXPECT_EQ(server_base_url(), "http://127.0.0.1:8465");
  env_.unset("QUARN_SERVER_URL");
  EXPECT_EQ(server_base_url(), "http://127.0.0.1:8465");

  // The byte FF never occurs in UTF-8, so this value is passed over and the file's address is
  // used.
  env_.set("QUARN_SERVER_URL", "\xFF");
  EXPECT_EQ(server_base_url(), "http://127.0.0.1:8465");

  std::filesystem::remove(tmp_ / "auth.json");
  env_.unset("QUARN_SERVER_URL");
  EXPECT_EQ(server_base_url(), public_origin());
}

TEST_F(BaseUrlTest, ServerUrlLosesOnlyItsTrailingSlashes) {
  // Only slashes at the end are cut, so spaces stay. "///" is cut down to nothing and then counts
  // as no address, like an empty or null one.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"serverUrl":"http://127.0.0.1:8465///"})", "http://127.0.0.1:8465"},
      {R"({"serverUrl":"http://h/base/"})", "http://h/base"},
      {R"({"serverUrl":" http://h "})", " http://h "},
      {R"({"serverUrl":"///"})", std::string(public_origin())},
      {R"({"serverUrl":""})", std::string(public_origin())},
      {R"({"serverUrl":null})", std::string(public_origin())},
      {R"({})", std::string(public_origin())},
      // A fault anywhere in the file, even in a block the desktop program never uses.
      {R"({"serverUrl":"http://127.0.0.1:8465","smtp":{"host":"mail"}})",
       std::string(public_origin())},
      {R"({"serverUrl":"http://a","serverUrl":"http://a"})", std::string(public_origin())},
  };
  for (const auto& [text, base] : cases) {
    config(text);
    EXPECT_EQ(server_base_url(), base) << text;
  }
}

TEST(PublicOrigin, IsAnHttpsOriginWithoutPathOrTrailingSlash) {
  std::string_view origin = public_origin();
  ASSERT_EQ(origin.substr(0, 8), "https://");
  EXPECT_EQ(origin.find('/', 8), std::string_view::npos);
  EXPECT_EQ(origin.find(':', 8), std::string_view::npos);
}

}  // namespace
}  // namespace quarn::auth_client
