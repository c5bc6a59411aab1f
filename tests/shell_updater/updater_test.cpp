// The updater against a loopback feed, with keys made by the minisign tool and a stand-in
// program file.
#include "shell_updater/updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <fstream>
#include <iterator>

#include "common/unique_fd.h"
#include "http_client/url.h"
#include "json/read.h"
#include "process/spawn.h"
#include "shell_updater/secure_fetch.h"
#include "updates/installed_program.h"
#include "updates/signing_key.h"
#include "updates/update_feed.h"

namespace quarn::shell_updater {
namespace {

using test::InstalledProgram;
using test::Offer;
using test::SigningKey;
using test::UpdateFeed;

// The content served where a test needs a package but not a large one. It differs from the old
// program's content, so a comparison shows whether a replacement took place.
const std::string kPackage = "#!/bin/sh\necho new program\n";

// The trusted comment of a release of `version` for this platform.
std::string release(const std::string& version) {
  // The version in this text is covered by the signature, and the installer compares it with the
  // installed one. For 0.2.0 the text is "quarn_trovik 0.2.0 " followed by the platform.
  return "quarn_trovik " + version + " " + Installation{}.platform();
}

// Builds the JSON the updater reads its settings from. An empty list still sets "endpoints", which
// is a different input from settings without that field.
json::Value settings(std::vector<std::string> endpoints, const std::string& pubkey) {
  json::Value::Array list(endpoints.begin(), endpoints.end());
  json::Object o;
  o.set("endpoints", list);
  o.set("pubkey", pubkey);
  return o;
}

Installation installation(const InstalledProgram& program, const char* version = "0.1.0") {
  Installation i;
  i.current_version = shell::SemVer::parse(version).value();
  i.program_file = program.file();
  return i;
}

// The path the feed should see once target, arch and version are filled into the endpoint: the
// first two joined by a hyphen, then the installed version, not the offered one.
std::string feed_path(const char* version) {
  return "/updates/" + std::string(host_target()) + "-" + std::string(host_arch()) + "/" + version;
}

// install_probe (see install_probe.cpp) running; its standard error goes to a file.
class StartedProbe {
 public:
  // Starts the process at once. The path of the probe goes in front of the given arguments, so
  // these begin with the feed's endpoint.
  explicit StartedProbe(std::vector<std::string> probe_args) {
    probe_args.insert(probe_args.begin(), INSTALL_PROBE);
    pid_ = test::spawn_program(std::move(probe_args), {}, output_.path() / "err");
  }
  // Returns the raw wait status, which the caller takes apart with WIFSIGNALED and WTERMSIG; it is
  // not an exit code.
  int wait() { return test::wait_for_exit(pid_); }
  // Call this after wait(): until the process has ended, the file may still be incomplete.
  std::string err() const {
    std::ifstream in(output_.path() / "err");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  test::TempFolder output_{"quarn-probe"};
  pid_t pid_ = -1;
};

// GoogleTest makes a new fixture for each test, so the feed and the program file start fresh and a
// replaced program does not carry over. The signing key is a shared reference.
class UpdaterTest : public ::testing::Test {
 protected:
  // Each call builds a new Updater for the same feed and program file, so consecutive calls share
  // only what the feed offers and what is on disk.
  Updater updater(const char* version = "0.1.0") {
    auto built = Updater::build(settings({feed.endpoint()}, key.pubkey_setting()),
                                installation(program, version));
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
    return std::move(built).value();
  }
  // Points at the feed's own package address, so the offer can be followed by a real download. The
  // signature is passed as given and may be a dummy where only the check is tested.
  Offer offer(const char* version, std::string signature) {
    return Offer{version, std::nullopt, feed.package_url(), std::move(signature)};
  }

  const SigningKey& key = test::trusted_key();
  UpdateFeed feed;
  InstalledProgram program;
};

TEST_F(UpdaterTest, BuildRefusesIncompleteSettings) {
  std::string pubkey = key.pubkey_setting();
  struct Case {
    json::Value settings;
    std::string error;
  };
  // The endpoint here is valid, so the missing key is the only thing left to refuse.
  json::Object no_key;
  no_key.set("endpoints", json::Value::Array{feed.endpoint()});
  const Case cases[] = {
      {json::Object(), "the updater settings name no endpoint"},
      {settings({}, pubkey), "the updater settings name no endpoint"},
      {no_key, "the updater settings hold no public key"},
      {settings({feed.endpoint()}, "bm90IGEga2V5"),
       "the updater's public key is not a minisign public key"},
      {settings({"ftp://example.com/{{target}}"}, pubkey),
       "the updater endpoint 'ftp://example.com/{{target}}' is not an https address"},
      {settings({"http://example.com/{{target}}"}, pubkey),
       "the updater endpoint 'http://example.com/{{target}}' is not an https address"},
      {settings({"http://10.0.0.1/u"}, pubkey),
       "the updater endpoint 'http://10.0.0.1/u' is not an https address"},
  };
  for (const Case& c : cases) {
    auto built = Updater::build(c.settings, installation(program));
    ASSERT_FALSE(built.ok()) << c.error;
    EXPECT_EQ(built.error(), c.error);
  }
}

TEST_F(UpdaterTest, AsksWithTargetArchAndVersionAndTakesOnlyNewerOffers) {
  struct Case {
    const char* installed;
    std::optional<Offer> offer;
    std::optional<std::string> expected;  // the offered version, or none
    std::string notes;
  };
  // Versions are compared by number: 1.9.9 is older than 1.10.0, though it sorts later as text. A
  // pre-release ranks below its release, so 0.2.0-rc.1 is offered 0.2.0. A leading "v" is accepted
  // in an offer and kept in the reported version.
  const Case cases[] = {
      {"0.1.0", std::nullopt, std::nullopt, ""},
      {"0.1.0", Offer{"0.2.0", "Faster scans.", "u", "s"}, "0.2.0", "Faster scans."},
      {"0.1.0", Offer{"0.2.0", std::nullopt, "u", "s"}, "0.2.0", ""},
      {"0.1.0", Offer{"v0.1.1-rc.1", std::nullopt, "u", "s"}, "v0.1.1-rc.1", ""},
      {"0.2.0-rc.1", Offer{"0.2.0", std::nullopt, "u", "s"}, "0.2.0", ""},
      {"0.1.0", Offer{"0.1.0", "same", "u", "s"}, std::nullopt, ""},
      {"0.1.0", Offer{"0.0.9", "older", "u", "s"}, std::nullopt, ""},
      {"1.10.0", Offer{"1.9.9", "older", "u", "s"}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    feed.offer(c.offer);
    // The feed keeps the requests of earlier cases, so the count is taken first and must grow by
    // exactly one.
    size_t asked = feed.requests().size();
    auto checked = updater(c.installed).check();
    ASSERT_TRUE(checked.ok()) << checked.error();
    // Stops the test on a mismatch, because the lines below read the offer inside the optional.
    ASSERT_EQ(checked->has_value(), c.expected.has_value()) << c.installed;
    if (c.expected) {
      EXPECT_EQ((*checked)->version, *c.expected);
      EXPECT_EQ((*checked)->notes, c.notes);
      // Neither "u" nor "s" could be used for an install. The check hands both on as they came,
      // and they matter only when the package is fetched.
      EXPECT_EQ((*checked)->url, "u");
      EXPECT_EQ((*checked)->signature, "s");
    }
    ASSERT_EQ(feed.requests().size(), asked + 1);
    test::ReceivedRequest request = feed.requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, feed_path(c.installed));
    EXPECT_EQ(request.header("Accept"), "application/json");
  }
}

TEST_F(UpdaterTest, CheckFailuresAreTextsAndTheNextEndpointIsTried) {
  // The server's handler reads this variable by reference at each request, so setting it before a
  // check decides the answer. It is declared before the server and so outlives it.
  std::string answer;
  test::FakeHttpServer odd_feed([&](const test::ReceivedRequest&) { return answer; });
  // Nothing listens on this port, so a connection to it fails.
  std::string down = "http://127.0.0.1:" + std::to_string(test::free_loopback_port());
  struct Case {
    std::string answer;
    std::string error;
  };
  const Case cases[] = {
      {test::http_answer(500, "Internal Server Error", "oops", {}, "text/plain"),
       "the update feed answered with status: 500 Internal Server Error"},
      {test::http_answer(200, "OK", "{\"version\": \"0.2.0\"}"),
       "the update feed's answer is not an update: missing field `url`"},
      {test::http_answer(200, "OK", "{\"version\": \"0.2.0\", \"url\": 1}"),
       "the update feed's answer is not an update: field `url` is not a string"},
      {test::http_answer(200, "OK", "<html>"),
       "the update feed's answer is not an update: expected value at line 1 column 1"},
      {test::http_answer(200, "OK", Offer{"next", std::nullopt, "u", "s"}.to_json()),
       "the update feed offered an unreadable version: invalid version 'next'"},
  };
  // The cases go from the outside in: the HTTP status, then the JSON, its fields and finally the
  // version.
  for (const Case& c : cases) {
    answer = c.answer;
    auto checked = Updater::build(settings({odd_feed.base_url() + "/u"}, key.pubkey_setting()),
                                  installation(program))
                       ->check();
    ASSERT_FALSE(checked.ok()) << c.error;
    EXPECT_EQ(checked.error(), c.error);
  }

  auto unreachable =
      Updater::build(settings({down + "/u/{{current_version}}"}, key.pubkey_setting()),
                     installation(program))
          ->check();
  ASSERT_FALSE(unreachable.ok());
  // The address in the error is the one asked for, with {{current_version}} already replaced by
  // 0.1.0.
  EXPECT_EQ(unreachable.error(), "error sending request for url (" + down + "/u/0.1.0)");

  // A feed that cannot be reached is passed over for the next one.
  feed.offer(offer("0.2.0", "s"));
  // The unreachable endpoint comes first, so an offer can only arrive if the updater goes on to
  // the second.
  auto fallback = Updater::build(settings({down + "/u", feed.endpoint()}, key.pubkey_setting()),
                                 installation(program))
                      ->check();
  ASSERT_TRUE(fallback.ok()) << fallback.error();
  ASSERT_TRUE(fallback->has_value());
  EXPECT_EQ((*fallback)->version, "0.2.0");
}

// What an install does with good and refused packages is shown through install_update, in the
// desktop tests.
TEST_F(UpdaterTest, AProgramFileThatCannotBeReplacedIsReported) {
  feed.serve_package(kPackage);
  // The package is signed correctly and as a newer version, so the errors below come from the
  // program file and not from the signature.
  Update update{"0.2.0", "", "", feed.package_url(), key.sign(kPackage, release("0.2.0"))};
  Installation gone = installation(program);
  // A name that does not exist in the program's folder; the other installation names the folder
  // itself, which exists but is no regular file.
  gone.program_file = program.file().parent_path() / "missing";
  Installation folder = installation(program);
  folder.program_file = program.file().parent_path();
  for (const auto& [target, error] :
       {std::pair{gone,
                  "could not read '" + gone.program_file.string() + "': No such file or directory"},
        std::pair{folder, "'" + folder.program_file.string() + "' is not a regular file"}}) {
    auto built = Updater::build(settings({feed.endpoint()}, key.pubkey_setting()), target);
    Status installed = built->download_and_install(update);
    ASSERT_FALSE(installed.ok()) << error;
    EXPECT_EQ(installed.error(), error);
  }
  EXPECT_EQ(program.content(), InstalledProgram::kOldContent);
}

// Plain http is for this machine alone: the local account service, and these tests.
TEST(UpdateAddress, HttpsEverywhereAndHttpOnlyToThisMachine) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://quarn-trovik.app/updates/x", true},
      {"https://127.0.0.1:8465/u", true},
      {"http://127.0.0.1:8465/u", true},
      {"http://127.1.2.3/u", true},
      {"http://localhost:8465/u", true},
      {"http://[::1]:8465/u", true},
      {"http://quarn-trovik.app/u", false},
      {"http://10.0.0.1/u", false},
      {"http://127.0.0.1.example.org/u", false},
      {"http://localhost.example.org/u", false},
      {"ftp://127.0.0.1/u", false},
      {"file:///tmp/u", false},
  };
  for (const Case& c : cases) {
    auto url = http_client::parse_url(c.url);
    // A parse failure stops the test, so a refusal below is the rule's decision and not the
    // parser's.
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(is_update_address(*url), c.allowed) << c.url;
  }
}

// The check that ranks offers stops a rolled-back offer before any download; this stops a
// package signed as the installed version (or an older one) wherever its offer comes from.
TEST_F(UpdaterTest, APackageSignedAsNoNewerVersionIsNotInstalled) {
  feed.serve_package(kPackage);
  for (const char* version : {"0.1.0", "0.0.9"}) {
    // The update is made by hand and given straight to the installer, so check() has no chance to
    // sort it out. The same version is refused like an older one.
    Update update{version, "", "", feed.package_url(), key.sign(kPackage, release(version))};
    Status installed = updater().download_and_install(update);
    ASSERT_FALSE(installed.ok()) << version;
    EXPECT_EQ(installed.error(), std::string("the package is signed as version ") + version +
                                     ", which is not newer than the installed 0.1.0");
  }
  EXPECT_EQ(program.content(), InstalledProgram::kOldContent);
}

// An install whose process is killed while the package arrives leaves the program as it was and
// its temporary beside it; the next install removes that, but not the temporary of an install
// still running (one that holds its lock).
TEST_F(UpdaterTest, AnInstallCutOffPartWayLeavesTheProgramAndTheNextInstallRemovesItsRest) {
  // Four times the 50,000 bytes the probe may write, so the cut falls well inside the package.
  const std::string large(200'000, 'x');
  feed.serve_chunked_package(large);
  feed.offer(Offer{"0.2.0", std::nullopt, feed.package_url(),
                   test::base64(key.sign(large, release("0.2.0")))});
  StartedProbe probe({feed.endpoint(), key.pubkey_setting(), program.file().string(), "50000"});
  int status = probe.wait();
  // The rest of the test needs a leftover temporary, so it stops unless the probe was ended by
  // exactly this signal.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status << probe.err();
  EXPECT_EQ(program.content(), InstalledProgram::kOldContent);
  std::vector<std::string> left = program.folder_entries();
  ASSERT_EQ(left.size(), 2u);
  // Starting the search at position 0 lets rfind match only there, which makes this a test for the
  // prefix. The rest of the name differs from one install to the next.
  EXPECT_EQ(left[0].rfind(".quarn_trovik.update-", 0), 0u) << left[0];
  // The write that reaches the limit is cut short at it, and the next one raises the signal, so
  // the file holds exactly 50,000 bytes.
  EXPECT_EQ(std::filesystem::file_size(program.file().parent_path() / left[0]), 50000u);

  // Another install, still running: its temporary is locked.
  const std::filesystem::path running =
      program.file().parent_path() / ".quarn_trovik.update-live01";
  UniqueFd held(::open(running.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  // A flock lock belongs to the open file, not to the process, so the installer meets it even
  // though it runs in this same process. It lasts until held is closed at the end of the test.
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  // Runs the whole path without the probe's size limit: the check takes the offer from the feed,
  // and the install downloads, verifies and replaces.
  ASSERT_TRUE(updater().download_and_install(*updater().check().value()).ok());
  EXPECT_EQ(program.content(), large);
  // The killed probe's temporary is gone and the finished install left none of its own; only the
  // locked one stays beside the program.
  EXPECT_EQ(program.folder_entries(),
            (std::vector<std::string>{".quarn_trovik.update-live01", "quarn_trovik"}));
}

}  // namespace
}  // namespace quarn::shell_updater
