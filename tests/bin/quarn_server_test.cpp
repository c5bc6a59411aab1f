#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bin/quarn-server/server_settings.h"
#include "child_process.h"
#include "db/fresh_database.h"
#include "logs/log_lines.h"
#include "temp/temp_folder.h"
#include "test_http_client.h"
#include "wait/eventually.h"

namespace quarn::server_main {
namespace {

using namespace std::chrono_literals;
using test::base_environment;
using test::ChildProcess;
using test::without_log_times;
namespace fs = std::filesystem;

TEST(ServerSettings, DefaultsAndPrecedence) {
  auth_config::FileConfig file;
  file.database_url = "mysql://file";
  auto from_file = server_settings(file, std::nullopt);
  ASSERT_TRUE(from_file.ok());
  EXPECT_EQ(from_file->database_url, "mysql://file");
  EXPECT_EQ(from_file->bind_address, "127.0.0.1");
  EXPECT_EQ(from_file->port, 8465);
  EXPECT_EQ(from_file->public_url, "");
  EXPECT_FALSE(from_file->service.google || from_file->service.smtp || from_file->service.legal);
  EXPECT_FALSE(from_file->service.trust_cf_connecting_ip) << "off unless auth.json says so";

  EXPECT_EQ(server_settings(file, "mysql://env")->database_url, "mysql://env");
  EXPECT_EQ(server_settings(std::nullopt, "mysql://env")->database_url, "mysql://env");
  EXPECT_FALSE(server_settings(std::nullopt, std::nullopt).ok());
  EXPECT_FALSE(server_settings(auth_config::FileConfig{}, std::nullopt).ok());

  file.bind_address = "::1";
  file.port = 9000;
  file.public_url = "https://accounts.example/";
  file.google = auth_config::FileGoogle{"id", "secret"};
  file.smtp = auth_config::FileSmtp{"mail", std::nullopt, "u", "p", "from@x", std::nullopt};
  auto full = server_settings(file, std::nullopt).value();
  EXPECT_EQ(full.port, 9000);
  EXPECT_EQ(full.public_url, "https://accounts.example");
  EXPECT_EQ(full.service.google->client_secret, "secret");
  EXPECT_EQ(full.service.smtp->port, 587);
  EXPECT_TRUE(full.service.smtp->starttls);
  file.smtp->starttls = false;
  EXPECT_EQ(server_settings(file, std::nullopt)->service.smtp->port, 465);
  file.trust_cf_connecting_ip = true;
  EXPECT_TRUE(server_settings(file, std::nullopt)->service.trust_cf_connecting_ip);
  EXPECT_EQ(from_file->service.trusted_proxies, std::nullopt);
  file.trusted_proxies = {"::1", "10.0.0.0/8"};
  EXPECT_EQ(server_settings(file, std::nullopt)->service.trusted_proxies, file.trusted_proxies);

  EXPECT_EQ(default_public_url("127.0.0.1", 8465), "http://127.0.0.1:8465");
  EXPECT_EQ(default_public_url("::1", 80), "http://[::1]:80");
}

// What the server logs when it stops on SIGTERM with `in_flight` answers being given, and they
// finish.
std::string stop_lines(std::size_t in_flight) {
  return "quarn-server: stopping on SIGTERM, with " + std::to_string(in_flight) +
         (in_flight == 1 ? " answer" : " answers") +
         " in flight (up to 30 s to finish)\nquarn-server: stopped\n";
}

// Whether `err` is `said`, then the lines of a stop on SIGTERM whose answers finished. An answer
// its client has received counts as in flight until the server's thread has seen it written, which
// on a busy machine may not be before the stop: up to `answered` of them may be named.
bool said_then_stopped(const std::string& err, const std::string& said, std::size_t answered) {
  const std::string lines = without_log_times(err);
  for (std::size_t in_flight = 0; in_flight <= answered; ++in_flight) {
    if (lines == said + stop_lines(in_flight)) return true;
  }
  return false;
}

class QuarnServer : public ::testing::Test {
 protected:
  // A server of its own on a port the system chooses: its address ("http://127.0.0.1:PORT").
  std::string started(ChildProcess& server) {
    std::optional<std::string> line = server.read_stdout_line(60s);
    EXPECT_TRUE(line) << server.err();
    return line ? line->substr(line->find("http://")) : "";
  }
  std::string config(const std::string& text) {
    fs::path path = dir_ / ("auth" + std::to_string(++files_) + ".json");
    std::ofstream(path) << text;
    return "QUARN_CONFIG=" + path.string();
  }
  quarn::test::TempFolder temp_{"quarn-server"};
  fs::path dir_ = temp_.path();
  int files_ = 0;
};

TEST_F(QuarnServer, ServesUntilSigterm) {
  test::FreshDatabase db;
  ChildProcess server(QUARN_SERVER_PATH,
                      base_environment({config(R"({"databaseUrl": ")" + db.url() +
                                               R"(", "bindAddress": "127.0.0.1", "port": 0})")}));
  std::optional<std::string> line = server.read_stdout_line(60s);
  ASSERT_TRUE(line) << server.err();
  const std::string prefix = "quarn-server listening on http://127.0.0.1:";
  ASSERT_TRUE(line->starts_with(prefix)) << *line;
  std::string url = "http://127.0.0.1:" + line->substr(prefix.size());

  test::HttpResult answer = test::http_call({.url = url + "/no-such-page"});
  EXPECT_EQ(answer.status, 404) << answer.error;
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                     "DATABASE() AND table_name IN ('users', 'sessions', 'scans', 'email_tokens')"),
            "4");

  server.send_signal(SIGTERM);
  EXPECT_EQ(server.wait(30s), 0) << server.err();
  EXPECT_TRUE(said_then_stopped(server.err(), "", 1)) << server.err();
  EXPECT_NE(test::http_call({.url = url + "/", .timeout = 2s}).status, 404) << "it has stopped";
}

// A stop lets the answer in flight finish, and says so with "Connection: close"; meanwhile the
// server takes no new connection, and it logs that it stops and that it has stopped.
TEST_F(QuarnServer, AStopLetsTheAnswersInFlightFinish) {
  test::FreshDatabase db;
  ChildProcess server(QUARN_SERVER_PATH,
                      base_environment({config(R"({"databaseUrl": ")" + db.url() +
                                               R"(", "bindAddress": "127.0.0.1", "port": 0})")}));
  const std::string url = started(server);
  const auto port = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  const std::string body = "email=ada%40x.org&password=wrong&state=";
  test::RawConnection signing_in(port);
  // Taken once the server has said "100 Continue": the request is in flight.
  ASSERT_TRUE(signing_in.send_all(
      "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + url +
      "\r\nContent-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n"));
  EXPECT_THAT(signing_in.read_until("\r\n\r\n", 10s), ::testing::StartsWith("HTTP/1.1 100 "));

  server.send_signal(SIGTERM);
  EXPECT_TRUE(test::eventually([&] { return !test::RawConnection(port).connected(); }))
      << "new connections are still taken";
  ASSERT_TRUE(signing_in.send_all(body));
  bool closed = false;
  const std::string answer = signing_in.read_all(10s, &closed);
  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 200 "));
  EXPECT_THAT(answer, ::testing::HasSubstr("Connection: close\r\n"));
  EXPECT_THAT(answer, ::testing::HasSubstr("Email or password is incorrect."));
  EXPECT_TRUE(closed);
  EXPECT_EQ(server.wait(30s), 0) << server.err();
  EXPECT_EQ(without_log_times(server.err()), stop_lines(1));
}

// Behind a proxy the browsers' origin is not the server's own address: without publicUrl the
// server says so once, when the first forwarded request shows (that all clients share one
// sign-in allowance only when trustedProxies does not tell them apart); with it, never.
TEST_F(QuarnServer, ForwardedRequestsWithoutPublicUrlAreToldOnce) {
  test::FreshDatabase db;
  const struct {
    const char* settings;
    std::string said;
  } cases[] = {
      {"", proxy_without_public_url(false) + "\n"},
      {R"(, "trustedProxies": ["127.0.0.1"])", proxy_without_public_url(true) + "\n"},
      {R"(, "publicUrl": "https://accounts.example")", ""},
  };
  EXPECT_THAT(proxy_without_public_url(false), ::testing::HasSubstr("all clients share one"));
  EXPECT_THAT(proxy_without_public_url(true), ::testing::Not(::testing::HasSubstr("all clients")));
  for (const auto& c : cases) {
    ChildProcess server(QUARN_SERVER_PATH,
                        base_environment({config(R"({"databaseUrl": ")" + db.url() +
                                                 R"(", "port": 0)" + c.settings + "}")}));
    const std::string url = started(server);
    EXPECT_EQ(test::http_call({.url = url + "/imprint"}).status, 200);
    for (int i = 0; i < 3; ++i) {
      test::HttpResult r =
          test::http_call({.url = url + "/imprint", .headers = {"X-Forwarded-For: 203.0.113.5"}});
      EXPECT_EQ(r.status, 200) << r.error;
    }
    server.send_signal(SIGTERM);
    EXPECT_EQ(server.wait(30s), 0) << server.err();
    EXPECT_TRUE(said_then_stopped(server.err(), c.said, 4)) << c.settings << "\n" << server.err();
  }
}

// Arguments are read before anything else: no configuration, database or port is needed to be
// told how to start it, and a word it does not take starts nothing.
TEST_F(QuarnServer, HelpAndUnknownArguments) {
  for (const char* help : {"--help", "-h"}) {
    ChildProcess server(QUARN_SERVER_PATH, base_environment(), {help});
    EXPECT_EQ(server.wait(30s), 0) << help << ": " << server.err();
    EXPECT_TRUE(server.out().starts_with("Usage: quarn-server [--help]\n")) << server.out();
    EXPECT_NE(server.out().find("QUARN_DATABASE_URL"), std::string::npos) << server.out();
    EXPECT_EQ(server.err(), "") << help;
  }
  struct Case {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"--port", "9000"}, "'--port'"},
      {{"serve"}, "'serve'"},
      {{"--help", "extra"}, "'extra'"},
      {{"\x1b]0;owned\x07\x1b[2J"}, "owned"},
  };
  for (const Case& c : cases) {
    ChildProcess server(QUARN_SERVER_PATH, base_environment(), c.args);
    EXPECT_EQ(server.wait(30s), 2) << c.named;
    EXPECT_EQ(server.out(), "") << c.named;
    EXPECT_TRUE(test::begins_with_log_time(server.err())) << server.err();
    EXPECT_TRUE(without_log_times(server.err()).starts_with("quarn-server: unknown argument "))
        << server.err();
    EXPECT_NE(server.err().find(c.named), std::string::npos) << server.err();
    EXPECT_EQ(std::count(server.err().begin(), server.err().end(), '\n'), 1) << server.err();
    EXPECT_EQ(std::count_if(server.err().begin(), server.err().end() - 1,
                            [](unsigned char ch) { return ch < 0x20 || ch == 0x7f; }),
              0)
        << "a control character of the argument reached the terminal: " << server.err();
  }
}

TEST_F(QuarnServer, BadConfigurationIsOneLineAndStatus1) {
  test::FreshDatabase db;
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* says;
  } cases[] = {
      {"broken auth.json", {config(R"({"port": 65536, "databaseUrl": "mysql://x"})")}, "65536"},
      {"missing auth.json and no URL",
       {"QUARN_CONFIG=" + (dir_ / "none.json").string()},
       "no database"},
      {"unreachable database",
       {config(R"({"databaseUrl": "mysql://root:hunter2secret@127.0.0.1:1/q"})")},
       "connect + migrate: "},
      {"trusted proxy that is no address",
       {config(R"({"databaseUrl": "mysql://x", "trustedProxies": ["127.0.0.1", "proxy.lan"]})")},
       "trustedProxies: \"proxy.lan\" is not an IP address"},
      // Outside text in the line (here the configuration's own) shows its controls as marks.
      {"trusted proxy of control characters",
       {config(
           R"({"databaseUrl": "mysql://x", "trustedProxies": ["\u001b]0;x\u0007\u202e\u0085"]})")},
       "\"⟨U+001B⟩]0;x⟨U+0007⟩⟨U+202E⟩⟨U+0085⟩\" is not an IP address"},
      {"bind address that is no address",
       {config(R"({"databaseUrl": "mysql://root@127.0.0.1:1/q", "bindAddress": "nowhere"})"),
        "QUARN_DATABASE_URL=" + db.url()},
       "cannot listen"},
  };
  for (const Case& c : cases) {
    ChildProcess server(QUARN_SERVER_PATH, base_environment(c.env));
    EXPECT_EQ(server.wait(30s), 1) << c.what;
    EXPECT_EQ(server.out(), "") << c.what;
    EXPECT_TRUE(test::begins_with_log_time(server.err())) << c.what << ": " << server.err();
    EXPECT_TRUE(without_log_times(server.err()).starts_with("quarn-server: "))
        << c.what << ": " << server.err();
    EXPECT_NE(server.err().find(c.says), std::string::npos) << c.what << ": " << server.err();
    EXPECT_EQ(std::count(server.err().begin(), server.err().end(), '\n'), 1) << server.err();
    EXPECT_EQ(server.err().find("hunter2secret"), std::string::npos) << server.err();
    for (std::string_view raw : {"\x1b", "\x07", "\u202e", "\u0085"}) {
      EXPECT_EQ(server.err().find(raw), std::string::npos) << c.what;
    }
  }
}

}  // namespace
}  // namespace quarn::server_main
