/*
 * Tests how the settings file is parsed, where it is looked for and how it is read from disk. The
 * parser tests pass text straight to parse_file_config, and the location test passes a made-up
 * ConfigEnvironment to file_config_path, so neither needs files or real variables. The
 * FileConfigFiles tests go through load_file_config, which follows the process environment and
 * gives no value for an unusable file, and through read_file_config, which says why. Their fixture
 * clears the four variables before a test and restores them afterwards.
 */
#include "auth/config/file_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "temp/temp_folder.h"

namespace quarn::auth_config {
namespace {

namespace fs = std::filesystem;

TEST(FileConfigText, AcceptedForms) {
  auto empty = parse_file_config("{}");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty.value(), FileConfig{});

  // Unknown members are skipped at both levels, whatever they nest, and blanks after the closing
  // brace are allowed.
  const std::string full = R"({
    "databaseUrl": "mysql://u:p@127.0.0.1/q",
    "google": ["id", "secret"],
    "smtp": {"host": "mail", "port": 587, "from": "a@b", "starttls": true, "extra": {"x": [1]}},
    "legal": ["Op", "Street 1", "City", "Country", "op@x"],
    "bindAddress": "0.0.0.0", "port": 65535, "publicUrl": "https://x", "serverUrl": "http://y/",
    "trustCfConnectingIp": true, "trustedProxies": ["127.0.0.1", "10.0.0.0/8"],
    "unknown": [{"nested": {"deep": null}}]
  })"
                           "\r\n \t\n";
  auto config = parse_file_config(full);
  ASSERT_TRUE(config.ok()) << config.error();
  const FileConfig& c = config.value();
  EXPECT_EQ(c.database_url, "mysql://u:p@127.0.0.1/q");
  EXPECT_EQ(c.google, (FileGoogle{"id", "secret"}));
  ASSERT_TRUE(c.smtp);
  // The file leaves out two of the SMTP texts; they read as empty strings instead of failing.
  EXPECT_EQ(*c.smtp, (FileSmtp{"mail", 587, "", "", "a@b", true}));
  ASSERT_TRUE(c.legal);
  EXPECT_EQ(c.legal->operator_name, "Op");
  EXPECT_EQ(c.legal->email, "op@x");
  // This legal array stops after its fifth value, the email, so the later entries become empty
  // strings.
  EXPECT_EQ(c.legal->phone, "");
  EXPECT_EQ(c.legal->represented_by, "");
  EXPECT_EQ(c.port, 65535);
  EXPECT_EQ(c.server_url, "http://y/");
  EXPECT_EQ(c.trust_cf_connecting_ip, true);
  EXPECT_EQ(c.trusted_proxies, (std::vector<std::string>{"127.0.0.1", "10.0.0.0/8"}));

  EXPECT_EQ(parse_file_config("\xEF\xBB\xBF" + full).value(), c) << "a byte-order mark is dropped";

  // Here all nine legal values are given by position. A null smtp section counts as absent.
  auto nine = parse_file_config(
      R"({"legal": ["Op", "S", "C", "K", "e", "ph", "vat", "reg", "rep"], "smtp": null})");
  ASSERT_TRUE(nine.ok()) << nine.error();
  EXPECT_EQ(nine->legal->trade_register, "reg");
  EXPECT_EQ(nine->legal->represented_by, "rep");
  EXPECT_EQ(nine->smtp, std::nullopt);

  // The whole configuration may also be an array in member order: the fifth value is the bind
  // address, the sixth the port, the eighth the server URL. Null leaves a member unset, while 0
  // and false are kept as real values.
  auto as_array =
      parse_file_config(R"([null, null, null, null, "::1", 0, null, "http://z", false, null])");
  ASSERT_TRUE(as_array.ok()) << as_array.error();
  EXPECT_EQ(as_array->bind_address, "::1");
  EXPECT_EQ(as_array->port, 0);
  EXPECT_EQ(as_array->server_url, "http://z");
  EXPECT_EQ(as_array->trust_cf_connecting_ip, false);
  EXPECT_EQ(as_array->trusted_proxies, std::nullopt);
  // An empty list must stay distinct from nullopt, which the null in the array above gave.
  EXPECT_EQ(parse_file_config(R"({"trustedProxies": []})")->trusted_proxies,
            std::vector<std::string>{})
      << "an empty list: nobody forwards";
}

TEST(FileConfigText, RefusedForms) {
  // Many of these sit just beside an accepted form. A repeated member is refused even when both
  // values agree. Null may stand for the whole smtp section but not for a text inside legal, smtp
  // or google. A port must be written as a plain integer, so 1.0 and 1e2 fail as well as 65536,
  // one past the largest. A legal array needs at least five values and at most nine.
  const char* cases[] = {
      "",
      "\xEF\xBB\xBF",
      "\xEF\xBB\xBF\xEF\xBB\xBF{}",  // only one mark is dropped
      "{} {}",
      "{} x",
      "null",
      R"("serverUrl")",
      R"({"serverUrl": "a", "serverUrl": "a"})",
      R"({"legal": {"operator": "O", "street": "S", "city": "C", "country": "K", "email": "e",
         "phone": null}})",
      R"({"legal": {"operator": "O", "street": "S", "city": "C", "country": "K", "email": "e",
         "city": "D"}})",
      R"({"legal": ["O", "S", "C", "K"]})",
      R"({"trustedProxies": "127.0.0.1"})",
      R"({"trustedProxies": [1]})",
      R"({"legal": ["O", "S", "C", "K", "e", "", "", "", "", "extra"]})",
      R"({"port": 65536})",
      R"({"port": 1.0})",
      R"({"port": 1e2})",
      R"({"port": -1})",
      R"({"port": "80"})",
      R"({"smtp": {"host": "mail", "port": 25}})",  // no sender address
      R"({"smtp": {"host": "mail", "from": "a@b", "username": null}})",
      R"({"smtp": {"host": "mail", "from": "a@b", "starttls": "yes"}})",
      R"({"google": {"clientId": "id", "clientSecret": null}})",
      R"({"google": ["id"]})",
      R"([null, null, null, null, null, null, null])",
      R"([null, null, null, null, null, null, null, null])",  // one value for each member
      R"({"serverUrl": 5})",
      R"({"trustCfConnectingIp": "yes"})",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parse_file_config(text).ok()) << text;
  }
  // A bare refusal would not show which rule fired, so the error text is checked too.
  auto missing_from = parse_file_config(R"({"smtp": {"host": "mail"}})");
  ASSERT_FALSE(missing_from.ok());
  EXPECT_NE(missing_from.error().find("missing field `from`"), std::string::npos)
      << missing_from.error();
}

TEST(FileConfigLocation, Rule) {
  using Env = ConfigEnvironment;
  const fs::path leaf = fs::path("com.quarn.trovik") / "auth.json";
  // The values of env stand in search order: QUARN_CONFIG, APPDATA, XDG_CONFIG_HOME, HOME. An
  // empty QUARN_CONFIG is passed over, but an empty APPDATA is used as it is, and joining it with
  // leaf gives the relative path leaf itself.
  struct Case {
    const char* what;
    Env env;
    std::optional<fs::path> path;
  } cases[] = {
      {"QUARN_CONFIG is the file itself",
       {"cfg/my.json", "/appdata", "/xdg", "/home"},
       fs::path("cfg/my.json")},
      {"empty QUARN_CONFIG is ignored", {"", "/appdata", "/xdg", "/home"}, "/appdata" / leaf},
      {"empty APPDATA stops the search", {std::nullopt, "", "/xdg", "/home"}, leaf},
      {"XDG_CONFIG_HOME", {std::nullopt, std::nullopt, "/xdg", "/home"}, "/xdg" / leaf},
      {"HOME", {std::nullopt, std::nullopt, std::nullopt, "/home"}, "/home" / leaf},
      {"nothing set", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(file_config_path(c.env), c.path) << c.what;
}

// The environment belongs to the whole process, so a variable left behind by one test would steer
// the later ones.
class FileConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "com.quarn.trovik");
    for (const char* name : {"QUARN_CONFIG", "APPDATA", "XDG_CONFIG_HOME", "HOME"}) {
      // The value is copied before unsetenv, which may invalidate the pointer from getenv. Unset
      // variables get no entry, so they come back as unset and not as empty.
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    // All four are cleared first: a variable that the test set but that did not exist before has
    // no entry in saved_ and would otherwise stay.
    for (const char* name : {"QUARN_CONFIG", "APPDATA", "XDG_CONFIG_HOME", "HOME"})
      ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  void write(const fs::path& path, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed before write returns.
    std::ofstream(path, std::ios::binary) << text;
  }

  quarn::test::TempFolder temp_{"quarn-config"};
  // Initialised from temp_, so it must be declared after it.
  fs::path dir_ = temp_.path();
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(FileConfigFiles, LoadFollowsTheEnvironment) {
  write(dir_ / "com.quarn.trovik" / "auth.json", R"({"serverUrl": "http://appdata"})");
  ::setenv("APPDATA", dir_.c_str(), 1);
  ASSERT_TRUE(load_file_config());
  EXPECT_EQ(load_file_config()->server_url, "http://appdata");

  // A named file that is missing gives none; the APPDATA file is not tried.
  ::setenv("QUARN_CONFIG", (dir_ / "missing.json").c_str(), 1);
  EXPECT_EQ(load_file_config(), std::nullopt);

  // A file changed between calls is seen at the next call.
  write(dir_ / "named.json", R"({"serverUrl": "http://named"})");
  ::setenv("QUARN_CONFIG", (dir_ / "named.json").c_str(), 1);
  EXPECT_EQ(load_file_config()->server_url, "http://named");
  // 70000 is above 65535, so the whole file is dropped, its good serverUrl included, and the
  // APPDATA file does not step in.
  write(dir_ / "named.json", R"({"serverUrl": "http://named", "port": 70000})");
  EXPECT_EQ(load_file_config(), std::nullopt);

  // A value that is not valid UTF-8 counts as unset.
  ::setenv("QUARN_CONFIG", "\xff", 1);
  // APPDATA is still set from the start of the test, so the search goes on to it.
  EXPECT_EQ(load_file_config()->server_url, "http://appdata");
}

TEST_F(FileConfigFiles, ReadErrorsSayWhat) {
  auto folder = read_file_config(dir_);
  ASSERT_FALSE(folder.ok());
  auto missing = read_file_config(dir_ / "nope.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
  // The bad port stands on the second line of the text, and the error must point there.
  write(dir_ / "bad.json", "{\n  \"port\": 65536\n}");
  auto bad = read_file_config(dir_ / "bad.json");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("line 2"), std::string::npos) << bad.error();
}

TEST_F(FileConfigFiles, SpecialFilesInPlaceOfTheFileReadAsMissing) {
  fs::path fifo = dir_ / "fifo.json";
  // Opening a FIFO for reading normally blocks until a writer opens it, so a plain read would hang
  // the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // /dev/zero never ends, so reading it to the end would not finish.
  fs::create_symlink("/dev/zero", dir_ / "zero.json");
  // 1 << 20 is 1048576 letters; the 15 characters before them and the 2 after make 1048593 bytes,
  // 17 over the limit.
  std::ofstream(dir_ / "huge.json") << "{\"serverUrl\": \"" << std::string(1 << 20, 'x') << "\"}";
  const std::pair<fs::path, std::string> cases[] = {
      {fifo, "not a regular file"},  // must not wait for a writer
      {dir_ / "zero.json", "not a regular file"},
      {dir_ / "huge.json", "larger than 1048576 bytes"},
  };
  for (const auto& [path, error] : cases) {
    auto read = read_file_config(path);
    ASSERT_FALSE(read.ok()) << path;
    EXPECT_EQ(read.error(), error) << path;
    ::setenv("QUARN_CONFIG", path.c_str(), 1);
    // Through load_file_config the reason is not visible: a refused file looks the same as a
    // missing one.
    EXPECT_EQ(load_file_config(), std::nullopt) << path;
  }
}

}  // namespace
}  // namespace quarn::auth_config
