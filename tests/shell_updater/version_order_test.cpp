#include "shell_updater/version_order.h"

#include <gtest/gtest.h>

namespace quarn::shell_updater {
namespace {

shell::SemVer v(std::string_view text) { return shell::SemVer::parse(text).value(); }

TEST(VersionOrder, RanksByPrecedence) {
  struct Case {
    const char* older;
    const char* newer;
  };
  const Case cases[] = {
      {"0.1.0", "0.2.0"},
      {"1.9.9", "1.10.0"},
      {"0.9.99", "1.0.0"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-2", "1.0.0-10"},
      {"1.0.0-99", "1.0.0-a"},
      {"1.0.0-rc.99999999999999999999", "1.0.0-rc.100000000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_LT(compare_versions(v(c.older), v(c.newer)), 0) << c.older << " < " << c.newer;
    EXPECT_GT(compare_versions(v(c.newer), v(c.older)), 0) << c.newer << " > " << c.older;
  }
  EXPECT_EQ(compare_versions(v("0.1.0"), v("0.1.0")), 0);
  EXPECT_EQ(compare_versions(v("0.1.0+build.7"), v("0.1.0")), 0);
}

TEST(VersionOrder, OfferedVersionsMayStartWithV) {
  ASSERT_TRUE(parse_offered_version("v1.2.0").ok());
  EXPECT_EQ(parse_offered_version("v1.2.0-beta").value(), v("1.2.0-beta"));
  for (const char* bad : {"V1.2.0", "1.2", "1.2.3.4", "", "v"}) {
    EXPECT_FALSE(parse_offered_version(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace quarn::shell_updater
