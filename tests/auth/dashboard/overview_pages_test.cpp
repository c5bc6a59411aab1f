// The signed-in frame, the overview and the scan list as built from loaded records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/pages/dashboard_overview.h"
#include "auth/pages/dashboard_shell.h"
#include "auth/pages/numbers.h"
#include "auth/pages/scan_list.h"
#include "page_text.h"

namespace quarn::pages {
namespace {

using test::content_of;
using test::count_of;
using ::testing::HasSubstr;
using ::testing::Not;

// Unix time in seconds. The tests build their clocks from kNow * 1000 because FixedClock is set in
// milliseconds, so a row stamped kNow - 7200 reads as two hours old.
constexpr int64_t kNow = 1'700'000'000;

// The provider is the one field the tests vary. It decides which proof the account deletion form
// asks for, so a changed default would move the password checks below.
records::UserProfile ada(std::string provider = "local") {
  return {7, "ada@example.org", "Ada Lovelace", std::move(provider), std::nullopt};
}

// Medium, low and the file count are fixed here, and the expected page totals rely on them: two
// repositories give 80 files watched and donut shares of 10 medium and 18 low.
db::ScanSummaryRow scan(std::string repo, uint32_t critical, uint32_t high, int64_t at,
                        std::string key = "") {
  db::ScanSummaryRow s;
  // The default key is the scan time with three zeros appended, so rows made for the same second
  // share a key. Pass a key where the link itself is checked.
  s.scan_key = key.empty() ? std::to_string(at) + "000" : key;
  s.repo_name = std::move(repo);
  s.head_branch = "main";
  s.scanned_at = at;
  s.analyzed_commits = 120;
  s.code_only = true;
  s.critical = critical;
  s.high = high;
  s.medium = 5;
  s.low = 9;
  s.tracked_files = 40;
  return s;
}

// Two rounding rules live side by side. fixed() formats the exact binary value and sends ties to
// the even digit, so 72.5 gives "72", while rounded() sends halves away from zero and gives 73.
// Swapping one for the other changes figures on the pages.
TEST(PageNumbers, DecimalsAndWholeNumbers) {
  struct Fixed {
    double value;
    int decimals;
    std::string text;
  };
  // Negative zero keeps its sign in the text. The donut depends on that: its first arc is expected
  // with the offset "-0.00".
  for (const Fixed& c : std::vector<Fixed>{{-0.0, 2, "-0.00"},
                                           {289.02652413026095, 2, "289.03"},
                                           {0.0, 2, "0.00"},
                                           {72.5, 0, "72"},
                                           {73.5, 0, "74"},
                                           {0.125, 2, "0.12"},  // an exact tie goes to even
                                           {-2.0, 0, "-2"},
                                           {-0.04, 1, "-0.0"},
                                           {4.5714285, 1, "4.6"}}) {
    EXPECT_EQ(fixed(c.value, c.decimals), c.text) << c.value;
  }
  // Halves move away from zero on both sides, and NaN becomes 0 instead of reaching an integer
  // conversion with no defined result.
  EXPECT_EQ(rounded(72.5), 73);
  EXPECT_EQ(rounded(-2.5), -3);
  EXPECT_EQ(rounded(std::nan("")), 0);
  // Counts are clamped to what 32 unsigned bits hold: a negative value becomes 0 and 1e12 becomes
  // the maximum instead of wrapping.
  EXPECT_EQ(rounded_count(-4.0), 0u);
  EXPECT_EQ(rounded_count(1e12), 4294967295u);
}

// Puts every character that matters in HTML text or a quoted attribute into the name, then looks
// for the escaped form in both kinds of place, since the name also fills the value of the rename
// field.
TEST(DashboardShell, EscapesTheUserAndTheTitle) {
  records::UserProfile evil = ada();
  evil.display_name = R"~(<b>"O'Hara" & co</b>)~";
  evil.email = "x<y@example.org";
  const std::string page = dashboard_shell(evil, "overview", R"~(A "b" <c>)~", "", "", Lang::en);
  const std::string name = "&lt;b&gt;&quot;O&#39;Hara&quot; &amp; co&lt;/b&gt;";
  EXPECT_EQ(count_of(page, R"~(<span class="nm">)~" + name + "</span>"), 2u);  // button, menu
  EXPECT_THAT(page,
              HasSubstr(R"~(name="display_name" value=")~" + name + R"~(" maxlength="120")~"));
  // The initials are picked from the raw name and escaped afterwards: the first word gives "<",
  // the last gives "c" in upper case, and the "&" between them is skipped. Escaping first would
  // yield "&" from "&lt;".
  EXPECT_EQ(count_of(page, R"~(<span class="av">&lt;C</span>)~"), 2u);  // initials of "<b>..co</b>"
  EXPECT_THAT(page, HasSubstr("x&lt;y@example.org"));
  EXPECT_THAT(page, HasSubstr("<title>A &quot;b&quot; &lt;c&gt; — Quarn Trovik</title>"));
  EXPECT_THAT(page, HasSubstr("<h1>A &quot;b&quot; &lt;c&gt;</h1>"));
  EXPECT_THAT(page, Not(HasSubstr("<b>\"O'Hara")));
}

TEST(DashboardShell, SectionsLanguageAndSignInMethod) {
  // The fourth argument lands beside the heading and the fifth in the content area. Both go in as
  // markup without escaping, unlike the title, so whoever builds them must escape their data.
  const std::string en = dashboard_shell(ada(), "overview", "T", "", "<p>body</p>", Lang::en);
  EXPECT_THAT(en, HasSubstr(R"~(<a class="navitem active" href="/dashboard">)~"));
  EXPECT_THAT(en, HasSubstr(R"~(<a class="navitem" href="/dashboard/scans">)~"));
  // An empty fourth argument still leaves its div in the top bar.
  EXPECT_THAT(en, HasSubstr(R"~(<header class="topbar"><h1>T</h1><div></div></header>)~"));
  EXPECT_THAT(en, HasSubstr(R"~(<div class="content"><p>body</p></div>)~"));
  EXPECT_THAT(en, HasSubstr(R"~(<span class="um-val">English</span>)~"));
  EXPECT_THAT(en, HasSubstr(R"~(<button class="langbtn active" name="lang" value="en")~"));
  EXPECT_THAT(en, HasSubstr("<b>Email &amp; password</b>"));
  EXPECT_THAT(en,
              HasSubstr(R"~(<label for="delete-confirmation">Confirm with your password</label>)~"
                        R"~(<input id="delete-confirmation" type="password")~"));
  EXPECT_THAT(en, HasSubstr(R"~(<form class="mfield" method="post" action="/account/name">)~"));
  EXPECT_THAT(en, HasSubstr(R"~(<form class="stack" method="post" action="/account/delete">)~"));
  EXPECT_THAT(en, HasSubstr(R"~(<a class="primary" href="/account/export")~"));
  // The sign-out form is expected at two places in the frame, so a change to one has to be made to
  // the other.
  EXPECT_EQ(count_of(en, R"~(<form class="lf" method="post" action="/logout">)~"), 2u);
  EXPECT_THAT(en, HasSubstr(R"~(<input type="hidden" name="to" class="lang-to">)~"));

  // The active section is matched by its exact key. An empty, differently cased or unknown key
  // marks no entry and still gives a page.
  for (const char* active : {"", "Overview", "dashboard"}) {
    EXPECT_EQ(count_of(dashboard_shell(ada(), active, "T", "", "", Lang::en), "navitem active"),
              0u);
  }

  // The Google account is asked for its email address instead of a password. The language button
  // keeps the label "English" on the German page.
  const std::string de = dashboard_shell(ada("google"), "scans", "T", "<a>x</a>", "", Lang::de);
  EXPECT_THAT(de, HasSubstr(R"~(<a class="navitem active" href="/dashboard/scans">)~"));
  EXPECT_THAT(de, HasSubstr("<span>Übersicht</span>"));
  EXPECT_THAT(de, HasSubstr("<span>Scans</span>"));
  EXPECT_THAT(de, HasSubstr(R"~(<span class="um-val">Deutsch</span>)~"));
  EXPECT_THAT(de, HasSubstr(R"~(<button class="langbtn active" name="lang" value="de")~"));
  EXPECT_THAT(de, HasSubstr(">English</button>"));
  EXPECT_THAT(de, HasSubstr("<b>Google</b>"));
  EXPECT_THAT(
      de, HasSubstr(R"~(<label for="delete-confirmation">Zur Bestätigung deine E-Mail-Adresse )~"
                    R"~(eintippen</label><input id="delete-confirmation" type="email")~"));
  EXPECT_THAT(de, HasSubstr("<div><a>x</a></div>"));

  // Only exactly "google" is a Google account.
  EXPECT_THAT(
      dashboard_shell(ada("Google"), "scans", "T", "", "", Lang::en),
      HasSubstr(R"~(<input id="delete-confirmation" type="password" name="confirmation")~"));
}

// An empty list still gives the four tiles with zeros and the recent panel with its hint, while
// the charts drop out. The banner is absent because the fourth argument is false.
TEST(DashboardOverview, NoScans) {
  FixedClock clock(kNow * 1000);
  // The checks for absent parts need the page cut down to its content, as the class names could
  // also occur in the style sheet around it.
  const std::string page = content_of(dashboard_overview(ada(), {}, Lang::en, false, clock));
  EXPECT_THAT(page,
              HasSubstr(R"~(<div class="kpis"><div class="kpi"><b>0</b><label>Repositories)~"
                        R"~(</label></div><div class="kpi"><b>0</b><label>Scans</label></div>)~"
                        R"~(<div class="kpi"><b style="color:var(--crit)">0</b><label>)~"
                        R"~(Critical<span class="note">+0 high</span></label></div>)~"
                        R"~(<div class="kpi"><b>0</b><label>Files watched</label></div></div>)~"));
  EXPECT_THAT(page, HasSubstr(R"~(<section class="panel"><div class="ph"><h2>Recent scans</h2>)~"
                              R"~(</div><p class="empty">No scans yet.)~"));
  EXPECT_THAT(page, Not(HasSubstr("donut")));
  EXPECT_THAT(page, Not(HasSubstr("rbar")));
  EXPECT_THAT(page, Not(HasSubstr("vbanner")));
  // The title lies outside the content, so this check takes the whole page.
  EXPECT_THAT(dashboard_overview(ada(), {}, Lang::en, false, clock),
              HasSubstr("<title>Overview — Quarn Trovik</title>"));
}

// The tiles and bars count the newest row of a repository, while the scan tile and the history use
// all its rows. The input must come newest first for the right row to be picked.
TEST(DashboardOverview, NewestScanOfEachRepositoryAndItsHistory) {
  FixedClock clock(kNow * 1000);
  // Newest first; critical + high 5, 2 and 7 for "core", and one older scan of "web".
  const std::vector<db::ScanSummaryRow> scans = {
      scan("core", 3, 2, kNow - 100), scan("core", 1, 1, kNow - 200), scan("web", 0, 4, kNow - 250),
      scan("core", 4, 3, kNow - 300)};
  // For core, 3 + 2 = 5 is the largest sum and sets the scale: 3/5 is 60% and 2/5 is 40%, and
  // web's 4 gives 80%. The history runs oldest to newest, 7, 2, 5, scaled to 7 over a height of
  // 16: 2 gives 4.6 and 5 gives 11.4. Three bars with gaps of 1.5 share 54, so a bar is (54 - 3) /
  // 3 = 17 wide.
  const std::string page = dashboard_overview(ada(), scans, Lang::en, true, clock);
  EXPECT_THAT(page, HasSubstr(R"~(<div class="vbanner"><span>Your email address is not confirmed)~"
                              R"~( yet — without it you cannot reset your password.</span><form )~"
                              R"~(method="post" action="/account/verify"><button type="submit">)~"
                              R"~(Send link</button></form></div><div class="kpis">)~"));
  // R 2, S 4, C 3 (+6 high: 2 of core, 4 of web), files 80.
  EXPECT_THAT(page, HasSubstr("<b>2</b><label>Repositories"));
  // This tile counts rows, not repositories, so core's two older scans are included here but not
  // in the critical and high figures.
  EXPECT_THAT(page, HasSubstr("<b>4</b><label>Scans"));
  EXPECT_THAT(page, HasSubstr(R"~(>3</b><label>Critical<span class="note">+6 high</span>)~"));
  EXPECT_THAT(page, HasSubstr("<b>80</b><label>Files watched"));
  // core (5) before web (4); Max 5.
  EXPECT_THAT(page,
              HasSubstr(R"~(<div class="rbar"><span class="rn" title="core">core</span><span )~"
                        R"~(class="rt"><i style="width:60.0%;background:var(--crit)"></i><i )~"
                        R"~(style="width:40.0%;background:var(--high)"></i></span><span )~"
                        R"~(class="rv">3<span class="rvs">/2</span></span><svg class="rspark" )~"
                        R"~(viewBox="0 0 54 16" preserveAspectRatio="none" aria-hidden="true">)~"
                        R"~(<rect x="0.0" y="0.0" width="17.0" height="16.0" fill="var(--high)" )~"
                        R"~(opacity="0.85"/><rect x="18.5" y="11.4" width="17.0" height="4.6" )~"
                        R"~(fill="var(--high)" opacity="0.85"/><rect x="37.0" y="4.6" )~"
                        R"~(width="17.0" height="11.4" fill="var(--crit)" opacity="0.85"/></svg>)~"
                        R"~(</div><div class="rbar"><span class="rn" title="web">web</span>)~"
                        R"~(<span class="rt"><i style="width:0.0%;background:var(--crit)"></i>)~"
                        R"~(<i style="width:80.0%;background:var(--high)"></i></span><span )~"
                        R"~(class="rv">0<span class="rvs">/4</span></span></div>)~"));
  // Donut over 3 + 6 + 10 + 18 = 37 files of the two newest scans.
  EXPECT_THAT(page, HasSubstr(R"~(stroke="var(--crit)" stroke-width="15" stroke-dasharray=)~"
                              R"~("23.43 265.59" stroke-dashoffset="-0.00")~"));
  // The ring is 289.03 long. High takes 6/37 of it, 46.87, and leaves 242.16 as the gap. Its
  // offset is minus the critical arc, 3/37 or 23.43, so it begins where that arc ends.
  EXPECT_THAT(page, HasSubstr(R"~(stroke="var(--high)" stroke-width="15" stroke-dasharray=)~"
                              R"~("46.87 242.16" stroke-dashoffset="-23.43")~"));
  EXPECT_THAT(page, HasSubstr(R"~(<text x="60" y="57" class="dtot">37</text><text x="60" y="73" )~"
                              R"~(class="dlbl">files</text>)~"));
  EXPECT_THAT(page, HasSubstr(R"~(<div class="lrow"><span class="sw" style="background:)~"
                              R"~(var(--faint)"></span><span class="ll">Low</span><span )~"
                              R"~(class="ln">18</span></div>)~"));
  // Every scan is a recent row, newest first; four scans need no link to the list.
  EXPECT_EQ(count_of(page, R"~(<a class="scanrow")~"), 4u);
  EXPECT_THAT(page, Not(HasSubstr(R"~(class="more")~")));
}

// Covers the two limits of the donut: one level that fills the whole ring, and a total of zero,
// where a share cannot be computed by division.
TEST(DashboardOverview, DonutOfOneLevelAndEmptyCounts) {
  FixedClock clock(kNow * 1000);
  db::ScanSummaryRow only_high = scan("r", 0, 3, kNow);
  only_high.medium = only_high.low = 0;
  const std::string page =
      content_of(dashboard_overview(ada(), {&only_high, 1}, Lang::en, false, clock));
  // Levels with a count of zero draw no circle, so high alone remains and its dash covers the full
  // 289.03 with a gap of 0.00.
  EXPECT_EQ(count_of(page, "<circle "), 1u);
  EXPECT_THAT(page, HasSubstr(R"~(stroke="var(--high)" stroke-width="15" stroke-dasharray=)~"
                              R"~("289.03 0.00" stroke-dashoffset="-0.00")~"));
  // A repository with one scan has no history chart.
  EXPECT_THAT(page, Not(HasSubstr("rspark")));

  db::ScanSummaryRow zero = scan("z", 0, 0, kNow);
  zero.medium = zero.low = 0;
  const std::string empty =
      content_of(dashboard_overview(ada(), {&zero, 1}, Lang::en, false, clock));
  // With nothing to divide by, the ring has no arcs, but the total, the four legend rows and both
  // bar parts still appear with zeros.
  EXPECT_EQ(count_of(empty, "<circle "), 0u);
  EXPECT_THAT(empty, HasSubstr(R"~(class="dtot">0</text>)~"));
  EXPECT_EQ(count_of(empty, R"~(<span class="ln">0</span>)~"), 4u);
  EXPECT_EQ(count_of(empty, "width:0.0%"), 2u);
}

TEST(DashboardOverview, BarsSortedStablyAndCutAtEight) {
  FixedClock clock(kNow * 1000);
  std::vector<db::ScanSummaryRow> scans;
  // Nine repositories, newest first; "r8" has the most, r0 and r1 tie at 4.
  for (uint32_t i = 0; i < 9; ++i) scans.push_back(scan("r" + std::to_string(i), 2, 2, kNow - i));
  // The sums become 12 for r8, 4 for r0 to r4 and 2 for r5 to r7. Sorted, r7 is ninth and falls
  // out, which shows that the cut comes after the sort: cutting first would have lost r8.
  scans[8].critical = 10;
  scans[5].high = 0;
  scans[6].high = 0;
  scans[7].high = 0;
  const std::string page = dashboard_overview(ada(), scans, Lang::en, false, clock);
  EXPECT_EQ(count_of(page, R"~(<div class="rbar">)~"), 8u);
  const size_t r8 = page.find(R"~(title="r8")~"), r0 = page.find(R"~(title="r0")~"),
               r1 = page.find(R"~(title="r1")~");
  EXPECT_LT(r8, r0);
  EXPECT_LT(r0, r1);  // equal sums keep the newer repository first
  EXPECT_THAT(page, Not(HasSubstr(R"~(title="r7")~")));  // the ninth after sorting
  // The largest sum is r8's 10 + 2 = 12, so r0's two critical files are 2/12, or 16.7%.
  EXPECT_THAT(page, HasSubstr(R"~(title="r0">r0</span><span class="rt"><i style="width:16.7%;)~"));
  // The recent list stops at six of the nine rows, and the link to the full list appears because
  // some were left out.
  EXPECT_EQ(count_of(page, R"~(<a class="scanrow")~"), 6u);
  EXPECT_THAT(page, HasSubstr(R"~(<h2>Recent scans</h2><a class="more" href="/dashboard/scans">)~"
                              R"~(View all →</a></div>)~"));
}

TEST(DashboardOverview, SixScansNeedNoLinkAndNamesAreEscaped) {
  FixedClock clock(kNow * 1000);
  // Six rows are exactly the limit of the recent list. They share one repository name, which
  // carries markup to reach the title attribute as well as the text.
  std::vector<db::ScanSummaryRow> scans(6, scan("<script>alert(1)</script>", 1, 1, kNow));
  const std::string page = dashboard_overview(ada(), scans, Lang::de, false, clock);
  EXPECT_EQ(count_of(page, R"~(<a class="scanrow")~"), 6u);
  EXPECT_THAT(page, Not(HasSubstr("Alle anzeigen")));
  EXPECT_THAT(page, Not(HasSubstr("<script>alert")));
  EXPECT_THAT(page, HasSubstr(R"~(title="&lt;script&gt;alert(1)&lt;/script&gt;")~"));
  EXPECT_THAT(page, HasSubstr("<h2>Risikoverteilung</h2>"));
  EXPECT_THAT(page, HasSubstr("<title>Übersicht — Quarn Trovik</title>"));

  // The seventh row tips the list over its limit and brings the link. The standard allows
  // push_back of an element of the same vector, even when the storage grows.
  scans.push_back(scans.front());
  EXPECT_THAT(dashboard_overview(ada(), scans, Lang::de, false, clock),
              HasSubstr(R"~(<a class="more" href="/dashboard/scans">Alle anzeigen →</a>)~"));
}

TEST(ActivitySparkline, BarsFromOldestToNewest) {
  // A single count has no course to show, so the result is an empty string instead of a lone bar.
  const uint32_t one[] = {4};
  EXPECT_EQ(activity_sparkline(one), "");
  // Zeros must not divide by a maximum of zero, and they stay at height 0 without the minimum that
  // small counts get. The width is (54 - 1.5) / 2 = 26.25, printed as 26.2 because the tie goes to
  // even.
  const uint32_t zeros[] = {0, 0};
  EXPECT_THAT(activity_sparkline(zeros),
              HasSubstr(R"~(<rect x="0.0" y="16.0" width="26.2" height="0.0")~"));
  // A small count still shows at least 1.5 high; many counts keep bars at least 1 wide.
  const uint32_t small[] = {100, 1};
  // 1 of 100 would be 0.16 high and is raised to 1.5. It is the last count, the newest, which
  // takes the critical colour.
  EXPECT_THAT(activity_sparkline(small), HasSubstr(R"~(height="1.5" fill="var(--crit)")~"));
  // Sixty bars with gaps of 1.5 do not fit into 54, so the width stops at 1 and the step is 2.5.
  // The last bar starts at 59 * 2.5 = 147.5, beyond the view box.
  const std::vector<uint32_t> many(60, 1);
  EXPECT_THAT(activity_sparkline(many), HasSubstr(R"~(<rect x="147.5" y="0.0" width="1.0")~"));
}

TEST(ScanList, RowsCountsAndEmptyState) {
  FixedClock clock(kNow * 1000);
  // The empty list shows its heading without a count.
  EXPECT_THAT(scans_list_page(ada(), {}, Lang::en, clock),
              HasSubstr(R"~(<section class="panel"><div class="ph"><h2>All scans</h2></div>)~"
                        R"~(<p class="empty">No scans yet.)~"));

  // The key becomes one path segment of the link: the slash turns into %2F, the two UTF-8 bytes of
  // ä into %C3%A4 and the space into %20. An unescaped slash would split the segment.
  db::ScanSummaryRow s = scan("core", 0, 0, kNow - 30, "key/ä b");
  s.code_only = false;
  s.medium = s.low = 0;
  s.head_branch = "feat/<x>";
  const std::string page = scans_list_page(ada(), {&s, 1}, Lang::en, clock);
  EXPECT_THAT(page, HasSubstr(R"~(<h2>All scans <span class="count">1</span></h2>)~"));
  // The name and the branch carry their whole texts as tooltips (the row may cut them); the
  // counts, told apart by colour alone, are read out by their words.
  EXPECT_THAT(page,
              HasSubstr(R"~(<a class="scanrow" href="/scan/key%2F%C3%A4%20b"><div class="sc-id">)~"
                        R"~(<span class="nm" title="core">core</span><span class="branch" )~"
                        R"~(title="feat/&lt;x&gt;">feat/&lt;x&gt;</span>)~"
                        R"~(<span class="tag">all files</span></div><span class="spoken">0 )~"
                        R"~(critical, 0 high, 0 medium, 0 low,</span><span class="mix" )~"
                        R"~(aria-hidden="true"><span )~"
                        R"~(class="sw"><i style="background:var(--crit)"></i>0</span><span )~"
                        R"~(class="sw"><i style="background:var(--high)"></i>0</span><span )~"
                        R"~(class="sw"><i style="background:var(--med)"></i>0</span><span )~"
                        R"~(class="sw"><i style="background:var(--faint)"></i>0</span></span>)~"
                        R"~(<div class="sc-meta"><span class="num">120</span><span )~"
                        R"~(class="lbl">commits</span><span class="when">just now</span></div>)~"
                        R"~(<span class="chev" aria-hidden="true">›</span></a>)~"));
  EXPECT_THAT(page, HasSubstr("<title>Scans — Quarn Trovik</title>"));

  // The row is built on its own from here on, since a search for "tag" in a whole page could match
  // other parts. 7200 seconds give two hours in the German wording.
  s.code_only = true;
  s.scanned_at = kNow - 7200;
  const std::string de = scan_row(s, Lang::de, clock);
  EXPECT_THAT(de, Not(HasSubstr("tag")));
  EXPECT_THAT(de, HasSubstr(R"~(<span class="lbl">Commits</span><span class="when">vor 2 Std.)~"));
  s.critical = 2;
  s.high = 3;
  s.medium = 16;
  s.low = 56;
  EXPECT_THAT(
      scan_row(s, Lang::de, clock),
      HasSubstr(R"~(<span class="spoken">2 kritisch, 3 hoch, 16 mittel, 56 niedrig,</span>)~"));
}

}  // namespace
}  // namespace quarn::pages
