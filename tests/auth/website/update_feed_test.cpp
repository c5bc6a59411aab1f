// The update feed over HTTP: the manifest named by QUARN_UPDATES_FILE is read for every check.
#include <gmock/gmock.h>

#include "appapi/service_fixture.h"
#include "client/test_files.h"
#include "http_client/scoped_env.h"
#include "logs/log_lines.h"
#include "temp/temp_folder.h"

namespace quarn::test {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kManifest = R"({
  "version": "1.4.0",
  "notes": "Faster scans",
  "pubDate": "2024-05-01T10:00:00Z",
  "platforms": {
    "linux-x86_64": {"url": "https://example.org/q-1.4.0.tar.gz", "signature": "c2ln"},
    "linux-aarch64": {"url": "https://example.org/q-arm.tar.gz", "signature": ""}
  }
})";

class UpdateFeed : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    env_.set("QUARN_UPDATES_FILE", (dir_ / "updates.json").string());
  }
  void manifest(std::string_view text) { write_file(dir_ / "updates.json", text); }

  TempFolder dir_;
  ScopedEnv env_;
};

TEST_F(UpdateFeed, ANewerReleaseForTheTargetIsOfferedWithItsKeysInOrder) {
  manifest(kManifest);
  HttpResult r = get("/updates/linux-x86_64/0.1.0");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.body,
            R"({"version":"1.4.0","notes":"Faster scans","pub_date":"2024-05-01T10:00:00Z",)"
            R"("url":"https://example.org/q-1.4.0.tar.gz","signature":"c2ln"})");

  // Absent notes and date are offered as empty texts; the version text goes out unchanged.
  manifest(R"({"version":"v1.2.3-beta","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})");
  EXPECT_EQ(get("/updates/linux-x86_64/1.2.2").body,
            R"({"version":"v1.2.3-beta","notes":"","pub_date":"","url":"u","signature":"s"})");
}

TEST_F(UpdateFeed, NoOfferUnlessBothVersionsParseAndTheReleaseIsNewerForThatTarget) {
  manifest(kManifest);
  struct Case {
    std::string_view path;
    int status;
  };
  const Case cases[] = {
      {"/updates/linux-x86_64/1.4.0", 204},        // equal
      {"/updates/linux-x86_64/1.10.0", 204},       // newer, compared as numbers
      {"/updates/linux-x86_64/1.3.99", 200},       // older
      {"/updates/linux-x86_64/01.003.0009", 200},  // leading zeros
      {"/updates/linux-x86_64/vv1.3.0", 200},      // any number of lower-case v
      {"/updates/linux-x86_64/1.4.0-rc.1", 204},   // a suffix does not count
      {"/updates/linux-x86_64/%201.3.0%20", 200},  // white space around it is trimmed
      {"/updates/linux-x86_64/1.2", 204},
      {"/updates/linux-x86_64/1.2.3.4", 204},
      {"/updates/linux-x86_64/1.2.", 204},
      {"/updates/linux-x86_64/V1.2.3", 204},
      {"/updates/linux-x86_64/-1.2.3", 204},
      {"/updates/linux-x86_64/1.2.4294967296", 204},  // above 32 bits
      {"/updates/linux-x86_64/1.%2B2.3", 204},
      {"/updates/Linux-x86_64/0.1.0", 204},    // targets match with their letter case
      {"/updates/windows-x86_64/0.1.0", 204},  // another target
      {"/updates/linux-aarch64/0.1.0", 204},   // an entry with an empty signature
  };
  for (const Case& c : cases) {
    HttpResult r = get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.status == 204) {
      EXPECT_EQ(r.body, "") << c.path;
    }
  }
  // The manifest's own version must parse too.
  manifest(R"({"version":"V2.0.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})");
  EXPECT_EQ(get("/updates/linux-x86_64/0.1.0").status, 204);
}

TEST_F(UpdateFeed, ABrokenManifestAnswers204AndPrintsOneLinePerRequest) {
  manifest("{");
  testing::internal::CaptureStderr();
  HttpResult first = get("/updates/linux-x86_64/0.1.0");
  HttpResult second = get("/updates/linux-x86_64/0.1.0");
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first.status, 204);
  EXPECT_EQ(second.status, 204);
  const std::string line =
      "127.0.0.1 \"GET /updates/linux-x86_64/0.1.0\" updates.json is present but unreadable: EOF "
      "while parsing an object at line 1 column 1\n";
  EXPECT_EQ(without_log_times(printed), line + line);

  // A corrected file counts at the next check, without a restart.
  manifest(kManifest);
  EXPECT_EQ(get("/updates/linux-x86_64/0.1.0").status, 200);
}

TEST_F(UpdateFeed, AManifestSavedWithAByteOrderMarkIsRead) {
  manifest("\xEF\xBB\xBF" + std::string(kManifest));
  testing::internal::CaptureStderr();
  HttpResult r = get("/updates/linux-x86_64/0.1.0");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(r.status, 200);
  EXPECT_THAT(r.body, HasSubstr(R"("version":"1.4.0")"));
}

TEST_F(UpdateFeed, WithoutAManifestEveryCheckAnswers204AndNothingIsPrinted) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(get("/updates/linux-x86_64/0.1.0").status, 204);
  // A folder where the file should be is no manifest either.
  std::filesystem::create_directory(dir_ / "updates.json");
  EXPECT_EQ(get("/updates/linux-x86_64/0.1.0").status, 204);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace quarn::test
