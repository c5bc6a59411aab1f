// The scan page with its comparison to the previous scan, and the file page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/pages/scan_comparison.h"
#include "auth/pages/scan_detail.h"
#include "auth/pages/scan_file.h"
#include "json/read.h"
#include "json/value.h"
#include "page_text.h"
#include "report_text.h"

namespace quarn::pages {
namespace {

using test::content_of;
using test::count_of;
using test::FileSpec;
using test::report_text;
using ::testing::HasSubstr;
using ::testing::Not;

// Seconds, like the scan times; the clocks below take it times 1000.
constexpr int64_t kNow = 1'700'000'000;

// A local account with fixed values. The tests here vary the scan and the report, not the user.
records::UserProfile ada() { return {7, "ada@example.org", "Ada", "local", std::nullopt}; }

// Runs both reports through the real comparison, with the earlier scan placed one hour back. If
// that fails, the failure is recorded and an empty comparison returned, so the caller does not
// read an empty optional.
ScanComparison compare(const std::vector<FileSpec>& now, const std::vector<FileSpec>& before) {
  auto c = scan_comparison(report_text(now), report_text(before), kNow - 3600);
  EXPECT_TRUE(c.has_value());
  return c.value_or(ScanComparison{});
}

// Keeps the order of the entries, so comparing the result with a list checks the sorting as well
// as the selection.
std::vector<std::string> paths(const std::vector<ComparisonEntry>& entries) {
  std::vector<std::string> out;
  for (const ComparisonEntry& e : entries) out.push_back(e.path);
  return out;
}

// A file in both scans is listed from a change of 3 points: 40 to 43 and 50 to 47 count, 40 to
// 42.9 does not. A file in one scan is listed for high or critical, not for medium. Larger changes
// come first, so the new file with 61 stands before the rise of 3.
TEST(ScanComparison, ListsNotableChangesNewAndResolvedFiles) {
  const ScanComparison c = compare({{"up3.rs", "medium", 43.0},
                                    {"up2.9.rs", "medium", 42.9},
                                    {"down3.rs", "low", 47.0},
                                    {"new_high.rs", "high", 61.0},
                                    {"new_medium.rs", "medium", 55.0}},
                                   {{"up3.rs", "medium", 40.0},
                                    {"up2.9.rs", "medium", 40.0},
                                    {"down3.rs", "medium", 50.0},
                                    {"gone_critical.rs", "critical", 70.0},
                                    {"gone_medium.rs", "medium", 30.0}});
  // These two assertions stop the test on a mismatch, because the lines after them index into the
  // lists.
  ASSERT_EQ(paths(c.worse_files), (std::vector<std::string>{"new_high.rs", "up3.rs"}));
  ASSERT_EQ(paths(c.improved_files), (std::vector<std::string>{"gone_critical.rs", "down3.rs"}));
  const ComparisonEntry& fresh = c.worse_files[0];
  // A new file counts as coming from 0, so its delta is its whole score.
  EXPECT_TRUE(fresh.is_new);
  EXPECT_EQ(fresh.before, 0.0);
  EXPECT_EQ(fresh.delta, 61.0);
  const ComparisonEntry& gone = c.improved_files[0];
  // A file missing from this scan keeps the severity word of the earlier one, as there is no newer
  // word, and its delta is minus its old score.
  EXPECT_TRUE(gone.is_resolved);
  EXPECT_EQ(gone.severity, "critical");
  EXPECT_EQ(gone.after, 0.0);
  EXPECT_EQ(gone.delta, -70.0);
  EXPECT_EQ(c.improved_files[1].delta, -3.0);
  EXPECT_EQ(c.improved_files[1].severity, "low");  // this scan's word
  EXPECT_EQ(c.previous_scanned_at, kNow - 3600);
}

// Eight files rise by the same 5 points. Equal deltas keep the order of the report, and the cut to
// six then drops f6 and f7.
TEST(ScanComparison, SortsStablyAndKeepsSix) {
  std::vector<FileSpec> now, before;
  for (int i = 0; i < 8; ++i) {
    now.push_back({"f" + std::to_string(i) + ".rs", "medium", 45.0});
    before.push_back({"f" + std::to_string(i) + ".rs", "medium", 40.0});
  }
  EXPECT_EQ(paths(compare(now, before).worse_files),
            (std::vector<std::string>{"f0.rs", "f1.rs", "f2.rs", "f3.rs", "f4.rs", "f5.rs"}));

  // The new file is listed second in the report but moves to the front, since its delta is 80
  // against 10 for the risen one.
  const ScanComparison c =
      compare({{"up.rs", "low", 50.0}, {"new.rs", "critical", 80.0}}, {{"up.rs", "low", 40.0}});
  EXPECT_EQ(paths(c.worse_files), (std::vector<std::string>{"new.rs", "up.rs"}));
}

// The summary deltas are this scan minus the previous one and can be negative: critical goes from
// 1 to 3, which is 2, and high from 3 to 0, which is -3. They come from the summaries alone, as
// both file lists are empty.
TEST(ScanComparison, SummaryDeltasAndUnreadableReports) {
  const auto c = scan_comparison(
      report_text({}, R"~({"critical":3,"high":0,"medium":0,"low":0,"trackedFiles":0,)~"
                      R"~("contributors":0,"bugfixCommits":0})~"),
      report_text({}, R"~({"critical":1,"high":3,"medium":0,"low":0,"trackedFiles":0,)~"
                      R"~("contributors":0,"bugfixCommits":0})~"),
      5);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->critical_delta, 2);
  EXPECT_EQ(c->high_delta, -3);
  // One unreadable report on either side is enough to give no comparison. The first case is broken
  // JSON, the second is valid JSON whose top level is not an object.
  EXPECT_FALSE(scan_comparison(report_text({}), "{", 0));
  EXPECT_FALSE(scan_comparison("[]", report_text({}), 0));
}

// A stored scan around the given report text. The angle brackets in the path are there for the
// escaping check, and the scan time of 120 seconds ago gives the "2m ago" in the heading.
db::ScanRow scan_row(std::string report) {
  db::ScanRow s;
  s.scan_key = "1700000000123";
  s.repo_name = "widget";
  s.repo_path = "/home/ada/<widget>";
  s.head_branch = "main";
  s.scanned_at = kNow - 120;
  s.analyzed_commits = 321;
  s.code_only = true;
  // One millisecond short of two seconds, to show that the duration is cut to whole seconds and
  // not rounded.
  s.duration_ms = 1999;
  s.report_json = std::move(report);
  return s;
}

// Checks the page without a comparison. Its list is longer than the table's limit, and a few rows
// carry a folder, a bare name or markup.
TEST(ScanDetail, HeadTilesAndTheFileTable) {
  FixedClock clock(kNow * 1000);
  std::vector<FileSpec> files;
  // Eighty files against a table of fifty, so the limit shows. Fields not named here keep the
  // defaults of FileSpec, such as the severity "low" and a score of 10.
  for (int i = 0; i < 80; ++i) files.push_back({"src/app/f" + std::to_string(i) + ".rs"});
  files[0] = {"src/app/main.rs", "critical", 72.5};
  files[1] = {"README", "high", 61.25};
  files[2] = {"<script>x</script>", "<b>", 1.0, R"~("trend":"<i>")~"};
  files[2].extra.clear();
  // The last three members are optional. They are set here so that the tiles for tests and
  // knowledge risk appear.
  const std::string summary =
      R"~({"critical":1,"high":2,"medium":3,"low":4,"trackedFiles":80,"contributors":5,)~"
      R"~("bugfixCommits":6,"testedChanges":1,"measuredChanges":8,"knowledgeRiskFiles":3})~";
  const std::string page =
      scan_detail_html(ada(), scan_row(report_text(files, summary)), std::nullopt, Lang::en, clock);
  EXPECT_THAT(page, HasSubstr("<title>widget — Quarn Trovik</title>"));
  EXPECT_THAT(page,
              HasSubstr(R"~(<div><a class="back" href="/dashboard/scans">← Scans</a></div>)~"));
  // The back link sits in the top bar and the title in the head, so both had to be checked before
  // the page is cut down to its content.
  const std::string content = content_of(page);
  EXPECT_THAT(content,
              HasSubstr(R"~(<div class="scanhead"><span class="branch">main</span><span )~"
                        R"~(class="sub">321 commits · 2m ago · 1s</span></div><p )~"
                        R"~(class="path2">/home/ada/&lt;widget&gt;</p><div class="tiles">)~"
                        R"~(<div class="tile"><b style="color:var(--crit)">1</b><span>)~"
                        R"~(Critical</span></div>)~"));
  // A plain tile has no colour style and no tooltip, unlike the test tile, whose title gives the
  // two counts behind the percentage.
  EXPECT_THAT(content, HasSubstr(R"~(<div class="tile"><b>80</b><span>Files</span></div>)~"));
  // 1 of 8 is 12.5 %, rounded away from zero.
  EXPECT_THAT(content,
              HasSubstr(R"~(<div class="tile" title="1 / 8"><b style="color:var(--high)">)~"
                        R"~(13%</b><span>Changed with tests</span></div><div class="tile">)~"
                        R"~(<b style="color:var(--high)">3</b><span>Knowledge risk)~"));
  // Without a previous scan the whole comparison panel is left out, not shown empty.
  EXPECT_THAT(content, Not(HasSubstr("cmp-")));
  // The whole row is clickable through its script and the path holds a real link to the same
  // address, so both must carry the same index.
  EXPECT_EQ(count_of(content, R"~(<tr class="frow")~"), 50u);
  EXPECT_THAT(
      content,
      HasSubstr(R"~(<tr class="frow" onclick="location.href='/scan/1700000000123/f/0'">)~"
                R"~(<td class="n">1</td><td class="path"><a class="pathcut" )~"
                R"~(href="/scan/1700000000123/f/0" title="src/app/main.rs"><span )~"
                R"~(class="spoken">src/app/main.rs</span><span class="dir" aria-hidden="true">)~"
                R"~(<span>src/app/</span></span><span class="fn" aria-hidden="true"><span )~"
                R"~(class="fn-h">ma</span>)~"
                R"~(<span class="fn-t">in.rs</span></span></a></td><td class="score" )~"
                R"~(style="color:var(--crit)">73</td><td class="sev">critical</td><td )~"
                R"~(class="num">7</td><td class="num">2</td><td class="num">1</td><td )~"
                R"~(class="num">3</td><td class="trend">stable</td></tr>)~"));
  // No folder: the name alone.
  EXPECT_THAT(content, HasSubstr(R"~(title="README"><span class="spoken">README</span><span )~"
                                 R"~(class="fn" aria-hidden="true"><span class="fn-h">REA)~"
                                 R"~(</span><span class="fn-t">DME</span></span></a>)~"));
  // The path is split at its last slash and the name split again before the pieces are escaped.
  // "<script>x</script>" gives the folder "<script>x</" and the name "script>". Splitting escaped
  // text could cut through an entity such as "&gt;".
  EXPECT_THAT(content, HasSubstr(R"~(<span class="dir" aria-hidden="true">)~"
                                 R"~(<span>&lt;script&gt;x&lt;/</span></span><span class="fn" )~"
                                 R"~(aria-hidden="true">)~"
                                 R"~(<span class="fn-h">scri</span><span class="fn-t">pt&gt;)~"));
  // An unknown severity word does not drop the row. The word is shown escaped and the score takes
  // the faint colour.
  EXPECT_THAT(content,
              HasSubstr(R"~(style="color:var(--faint)">1</td><td class="sev">&lt;b&gt;)~"));
  // The number shown counts from 1 and the index in the link from 0, so row 50 leads to /f/49. The
  // index is the file's place in the report, which the file page is opened by.
  EXPECT_THAT(content, HasSubstr(R"~(<td class="n">50</td><td class="path"><a class="pathcut" )~"
                                 R"~(href="/scan/1700000000123/f/49")~"));
  EXPECT_THAT(content, Not(HasSubstr("/f/50")));
  EXPECT_THAT(content, Not(HasSubstr("<script>")));
}

// Runs the share of changes with tests through its colours and the case without a measurement. The
// middle colour is covered by the 13% tile of the test before.
TEST(ScanDetail, TestTileColoursAndOptionalTiles) {
  FixedClock clock(kNow * 1000);
  struct Case {
    int tested, measured;
    std::string tile;  // empty: no test tile
  };
  // 1 of 11 is 9% and takes the critical colour, 3 of 10 is 30% and takes the plain text colour.
  // With nothing measured there is no share to compute, so the tile is left out instead of showing
  // 0%.
  const Case cases[] = {
      {1, 11, R"~(<b style="color:var(--crit)">9%</b>)~"},
      {3, 10, R"~(<b style="color:var(--fg)">30%</b>)~"},
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string summary =
        R"~({"critical":0,"high":0,"medium":0,"low":0,"trackedFiles":0,"contributors":0,)~"
        R"~("bugfixCommits":0,"testedChanges":)~" +
        std::to_string(c.tested) + R"~(,"measuredChanges":)~" + std::to_string(c.measured) + "}";
    const std::string content = content_of(
        scan_detail_html(ada(), scan_row(report_text({}, summary)), std::nullopt, Lang::en, clock));
    if (c.tile.empty()) {
      EXPECT_THAT(content, Not(HasSubstr("Changed with tests")));
    } else {
      EXPECT_THAT(content, HasSubstr(c.tile + "<span>Changed with tests</span>"));
    }
    // These summaries carry no knowledge risk member, and a missing member gives no tile.
    EXPECT_THAT(content, Not(HasSubstr("Knowledge risk")));
  }
}

// Has one new, one worsened and one resolved file, so that both columns and both tags appear in a
// single panel.
TEST(ScanDetail, ComparisonPanel) {
  FixedClock clock(kNow * 1000);
  // a.rs rises from 69 to 72.5, above the 3 points needed for the list, and its change of 3.5 is
  // printed as +4. n.rs is new and g.rs is gone, so they are measured against 0.
  const std::string now = report_text({{"a.rs", "critical", 72.5}, {"n.rs", "high", 61.0}});
  const std::string before = report_text({{"a.rs", "medium", 69.0}, {"g.rs", "critical", 70.0}});
  auto c = scan_comparison(now, before, kNow - 2 * 86400);
  ASSERT_TRUE(c);
  // Both reports carry the default summary, which would give deltas of 0. Setting the values by
  // hand brings in the falling count: zero is written "±0" in the faint colour, a fall is muted.
  c->critical_delta = 0;
  c->high_delta = -3;
  const std::string content =
      content_of(scan_detail_html(ada(), scan_row(now), c, Lang::en, clock));
  EXPECT_THAT(
      content,
      HasSubstr(R"~(<section class="panel"><div class="ph"><h2>Since the previous scan)~"
                R"~(</h2><span class="chint">compared to 2d ago</span></div><div )~"
                R"~(class="cmp-body"><div class="cmp-counts"><span class="cmp-chip" )~"
                R"~(style="color:var(--faint)">±0 Critical</span><span class="cmp-chip" )~"
                R"~(style="color:var(--muted)">-3 High</span></div><div class="cmp-cols">)~"
                R"~(<div class="cmp-col"><h3 class="cmp-h">Got worse</h3><ul )~"
                R"~(class="cmp-list"><li><span class="cmp-d" style="color:var(--high)">)~"
                R"~(+61</span><span class="cp pathcut" title="n.rs"><span )~"
                R"~(class="spoken">n.rs</span><span class="fn" aria-hidden="true">)~"
                R"~(<span class="fn-t">n.rs</span></span></span><span class="cmp-tag">new)~"
                R"~(</span><span class="cmp-sc">0 → 61</span></li><li><span )~"
                R"~(class="cmp-d" style="color:var(--crit)">+4</span><span class="cp )~"
                R"~(pathcut" title="a.rs"><span class="spoken">a.rs</span><span class="fn" )~"
                R"~(aria-hidden="true"><span class="fn-t">a.rs</span>)~"
                R"~(</span></span><span class="cmp-sc">69 → 72</span></li></ul></div>)~"
                R"~(<div class="cmp-col"><h3 class="cmp-h">Improved</h3><ul )~"
                R"~(class="cmp-list"><li><span class="cmp-d" style="color:var(--crit)">)~"
                R"~(-70</span><span class="cp pathcut" title="g.rs"><span )~"
                R"~(class="spoken">g.rs</span><span class="fn" aria-hidden="true">)~"
                R"~(<span class="fn-t">g.rs</span></span></span><span class="cmp-tag">resolved)~"
                R"~(</span><span class="cmp-sc">70 → 0</span></li></ul></div></div>)~"));
  // The arrow stands between thin spaces (U+2009) above. 72.5 is 73 in the table (halves away from
  // zero) and 72 on the comparison line (to even).
  EXPECT_THAT(content, HasSubstr(R"~(style="color:var(--crit)">73</td>)~"));

  // With both lists empty, one sentence takes the place of the two columns. The rising count now
  // shows the critical colour that the zero and the fall did not use.
  c->worse_files.clear();
  c->improved_files.clear();
  c->critical_delta = 2;
  const std::string de = content_of(scan_detail_html(ada(), scan_row(now), c, Lang::de, clock));
  EXPECT_THAT(de, HasSubstr(R"~(<span class="cmp-chip" style="color:var(--crit)">+2 Kritisch)~"));
  EXPECT_THAT(de, HasSubstr(R"~(<div class="cmp-cols"><p class="cmp-none">Nichts ist )~"
                            R"~(nennenswert schlechter geworden.</p></div>)~"));
  // The relative time is translated by itself and placed inside the translated phrase.
  EXPECT_THAT(de, HasSubstr("verglichen mit vor 2 T."));
}

// Covers the scan of all files and a report that cannot be read. The tag "all files" stays English
// on the German page.
TEST(ScanDetail, AllFilesTagAndUnreadableReport) {
  FixedClock clock(kNow * 1000);
  db::ScanRow row = scan_row(report_text({}));
  row.code_only = false;
  // Less than a second is cut down to "0s" and not left out.
  row.duration_ms = 999;
  const std::string de = content_of(scan_detail_html(ada(), row, std::nullopt, Lang::de, clock));
  EXPECT_THAT(de,
              HasSubstr(R"~(<span class="tag">all files</span><span class="sub">321 commits · )~"
                        R"~(vor 2 Min. · 0s</span>)~"));
  EXPECT_THAT(de, HasSubstr("<th>Trend</th>"));

  // The JSON is valid, but the empty summary lacks its required members. The page must still come
  // with its frame and back link, and falls back to the title "Scan".
  row.report_json = R"~({"summary":{},"files":[]})~";
  const std::string page = scan_detail_html(ada(), row, std::nullopt, Lang::de, clock);
  EXPECT_THAT(page, HasSubstr("<title>Scan — Quarn Trovik</title>"));
  EXPECT_THAT(page, HasSubstr(R"~(<a class="back" href="/dashboard/scans">← Scans</a>)~"));
  // content_of cuts at the dialog that follows, so the text ends with the closing tags of the
  // content and of the two frame elements around it. Another wrapper in the frame would change
  // this expected text.
  EXPECT_EQ(content_of(page), R"~(<section class="panel"><p class="empty">This scan's data )~"
                              R"~(could not be read.</p></section></div></div></div>)~");
}

// A file of kind "code" with every part filled; `extra` members (`"key":value`) replace or add.
records::DetailFile file(std::string extra = "") {
  // The base is parsed, the extra members are merged in, and the result is written out and read
  // again by parse_detail_report. The tests thus get a record that went through the same reading
  // as a stored report, with its defaults and checks.
  auto base = json::parse(report_text(
      {{"src/app/main.rs", "high", 64.25,
        R"~("kind":"code","lines":420,"maxNesting":5,"decisions":37,"lastChange":1699990000,)~"
        R"~("activity":[0,3,6],"pressure":[0,0,40,45],"trendRatio":1.74,)~"
        R"~("factors":{"changeFrequency":0.5,"bugfixPressure":0.8,"authorSpread":0.2,)~"
        R"~("conflictRate":0,"recency":0.4,"complexity":0.7},)~"
        R"~("topAuthors":[{"author":"ann <a@x>","changes":9,"share":0.605}],)~"
        R"~("couplings":[{"path":"src/b&c.rs","together":4,"strength":0.335}],)~"
        R"~("reasons":[{"text":"Changed <often>"}],"recommendations":["Split & test"],)~"
        R"~("testedChanges":2,"testCochange":0.1)~"}}));
  // The extra text becomes an object of its own, so an empty string is valid and gives no changes.
  auto changes = json::parse("{" + extra + "}");
  EXPECT_TRUE(base.ok() && changes.ok()) << extra;
  // The failure is already recorded above. Returning here keeps the lines below from reading a
  // result that holds no value.
  if (!base.ok() || !changes.ok()) return {};
  // A reference into the parsed base, so the changes made through it are part of what is written
  // out below. The base has to stay in place until then.
  json::Value& f = base->as_object().find("files")->as_array().at(0);
  // Merging by key lets a variant override a member of the base. Adding it as text would put the
  // same name twice into one object.
  for (const auto& [key, value] : changes->as_object()) f.as_object().set(key, value);
  auto report = records::parse_detail_report(json::to_json(*base));
  // The streamed error text is evaluated when the check fails, so error() is not called on a good
  // result.
  EXPECT_TRUE(report.ok()) << report.error().text() << "\n" << extra;
  return report.ok() ? report->files.at(0) : records::DetailFile{};
}

// The page is built from the given file, so the scan row can carry an empty report. The key with a
// space shows the escaping in the back link. The clock is static and shared by the calls, which is
// fine as nothing here moves it.
std::string file_page(const records::DetailFile& f, Lang lang = Lang::en) {
  static FixedClock clock(kNow * 1000);
  return scan_file_html(ada(), scan_row(""), "17 00", f, lang, clock);
}

// Checks the filled page from top to bottom, with the numbers behind both charts, the rounded
// percentages and the order of the sections.
TEST(ScanFile, HeaderActivityPressureAndLists) {
  const std::string page = file_page(file());
  EXPECT_THAT(page, HasSubstr("<title>main.rs — Quarn Trovik</title>"));
  // The space in "17 00" becomes %20, so the digits of the key follow it directly. The link text
  // is the repository name from the scan row.
  EXPECT_THAT(page, HasSubstr(R"~(<div><a class="back" href="/scan/17%2000">← widget</a></div>)~"));
  const std::string c = content_of(page);
  // The score has one decimal here, and 64.25 is a tie that goes to the even digit, 64.2. The
  // table of the scan page shows whole numbers instead.
  EXPECT_THAT(c,
              HasSubstr(R"~(<div class="fhead"><div class="fscore" style="color:var(--high)">)~"
                        R"~(64.2</div><div class="fmeta2"><div class="fsev" style="color:)~"
                        R"~(var(--high)">high</div><div class="fkind">code</div></div></div><p )~"
                        R"~(class="path2"><span class="dir">src/app/</span>main.rs</p><p )~"
                        R"~(class="fsub">420 lines · 7 changes · 3 authors · 1 conflicts</p>)~"));
  // The chart is 280 wide with gaps of 2, so three bars are (280 - 4) / 3 = 92 wide and start 94
  // apart. Heights scale to the largest count: 3 of 6 gives 22 of 44. The last change is 10000
  // seconds back and is cut to 2 hours.
  EXPECT_THAT(
      c, HasSubstr(R"~(<section class="panel"><div class="ph"><h2>Activity</h2></div><div )~"
                   R"~(class="pbody"><svg class="spark" viewBox="0 0 280 44" )~"
                   R"~(preserveAspectRatio="none" aria-hidden="true"><rect x="0.0" )~"
                   R"~(y="44.0" width="92.0" height="0.0" fill="var(--high)" )~"
                   R"~(opacity="0.85"/><rect x="94.0" y="22.0" width="92.0" )~"
                   R"~(height="22.0" fill="var(--high)" opacity="0.85"/><rect x="188.0" )~"
                   R"~(y="0.0" width="92.0" height="44.0" fill="var(--high)" )~"
                   R"~(opacity="0.85"/></svg><div class="trendline"><span>→ stable</span>)~"
                   R"~(<span class="muted">last change 2h ago</span></div></div></section>)~"));
  // The pressure line uses a fixed scale of 0 to 100 and not its own maximum: 40 gives 44 - 17.6 =
  // 26.4 and 45 gives 24.2. Four points lie 280 / 3 = 93.3 apart. The area adds the two bottom
  // corners to close the shape.
  EXPECT_THAT(c, HasSubstr(R"~(<polygon points="0,44 0.0,44.0 93.3,44.0 186.7,26.4 280.0,24.2 )~"
                           R"~(280,44" fill="var(--high)" opacity="0.14"/><polyline )~"
                           R"~(points="0.0,44.0 93.3,44.0 186.7,26.4 280.0,24.2" fill="none")~"));
  // The difference is 45 - 40. The leading zeros do not count as a starting point, which would
  // have given 45.
  EXPECT_THAT(c,
              HasSubstr(R"~(<span class="muted">score over time</span><span class="">+5 worse)~"));
  EXPECT_THAT(c, HasSubstr(R"~(<ul class="reasons"><li>Changed &lt;often&gt;</li></ul>)~"));
  // The share 0.335 is 33.5% and rounds away from zero to 34%. The coupled path is split like
  // those in the table, then escaped.
  EXPECT_THAT(
      c,
      HasSubstr(R"~(<h2>Changes together with</h2></div><ul class="couplings"><li><span )~"
                R"~(class="pct">34%</span><span class="cp pathcut" title="src/b&amp;c.rs">)~"
                R"~(<span class="spoken">src/b&amp;c.rs</span><span class="dir" )~"
                R"~(aria-hidden="true"><span>src/</span></span><span class="fn" )~"
                R"~(aria-hidden="true"><span )~"
                R"~(class="fn-h">b&amp;</span><span class="fn-t">c.rs</span></span></span><span )~"
                R"~(class="tg">4×</span></li></ul>)~"));
  // 0.605 is 60.5% and becomes 61% by the same rule. An author is not a path, so the name is shown
  // whole, without the split.
  EXPECT_THAT(
      c,
      HasSubstr(
          R"~(<h2>Main authors</h2></div><ul class="couplings"><li><span )~"
          R"~(class="pct">61%</span><span class="cp" title="ann &lt;a@x&gt;">ann &lt;a@x&gt;</span><span )~"
          R"~(class="tg">9×</span></li></ul>)~"));
  EXPECT_THAT(c,
              HasSubstr(R"~(<h2>Recommendation</h2></div><ul class="recs"><li>Split &amp; test)~"));
  // Score breakdown: the largest factor is full width at opacity 1.00.
  EXPECT_THAT(c, HasSubstr(R"~(<div class="fbar"><span class="fl">Fix pressure</span><span )~"
                           R"~(class="ft"><i style="width:100%;background:var(--high);opacity:)~"
                           R"~(1.00"></i></span><span class="fv">80</span></div>)~"));
  // A factor of zero keeps its row, with no width and the lowest opacity, 0.40.
  EXPECT_THAT(c, HasSubstr(R"~(<span class="fl">Merge conflicts</span><span class="ft"><i )~"
                           R"~(style="width:0%;background:var(--high);opacity:0.40"></i></span>)~"
                           R"~(<span class="fv">0</span>)~"));
  // Sections in their fixed order.
  const char* order[] = {"Activity",
                         "Maintenance pressure",
                         "Code health",
                         "Safe to change?",
                         "Why this file stands out",
                         "Score breakdown",
                         "Changes together with",
                         "Main authors",
                         "Recommendation"};
  // The headings are looked up from the start of the page, and their positions must rise. The
  // assertion on npos has to come first, because npos is the largest value and would pass the
  // comparison after it.
  size_t at = 0;
  for (const char* heading : order) {
    const size_t next = c.find("<h2>" + std::string(heading) + "</h2>");
    ASSERT_NE(next, std::string::npos) << heading;
    EXPECT_GT(next, at) << heading;
    at = next;
  }
}

// A case changes one or two members of the full file and names a text that must appear, a text
// that must not, or both. An empty string skips that check.
TEST(ScanFile, ChartsAndTrendEdges) {
  struct Case {
    std::string extra;
    std::string present;
    std::string absent;
  };
  // No counts leave out the chart but keep the trend line, and one count fills the full width. A
  // ratio of 0 is not printed, nor is a last change of 0 turned into a date. Pressure needs two
  // points and a value above zero. A drop of 2 still reads as flat, a drop of 3 as eased.
  const Case cases[] = {
      {R"~("activity":[])~", R"~(<div class="pbody"><div class="trendline">)~", "<rect"},
      {R"~("activity":[0,0])~", R"~(<rect x="0.0" y="44.0" width="139.0" height="0.0")~", ""},
      {R"~("activity":[4])~", R"~(<rect x="0.0" y="0.0" width="280.0" height="44.0")~", ""},
      {R"~("trend":"rising")~", "<span>↑ rising · 1.7×</span>", ""},
      {R"~("trend":"cooling","trendRatio":0)~", "<span>↓ cooling</span>", "cooling · "},
      {R"~("trend":"dormant")~", "<span>· dormant</span>", ""},
      {R"~("lastChange":0)~", R"~(<span class="muted">last change —</span>)~", ""},
      {R"~("pressure":[50])~", "", "Maintenance pressure"},
      {R"~("pressure":[0,0,0])~", "", "Maintenance pressure"},
      {R"~("pressure":[50,48])~", R"~(<span class=" muted">-2 flat</span>)~", ""},
      {R"~("pressure":[50,47])~", R"~(<span class=" muted">-3 eased</span>)~", ""},
      {"", R"~(<span>Lines</span></div></div></section>)~", "Worst function"},
      {R"~("worstFunction":{"name":"parse<T>","lines":80,"decisions":21})~",
       R"~(<p class="fsub" style="margin:12px 16px 0">Worst function: <b style="color:)~"
       R"~(var(--dim)">parse&lt;T&gt;()</b> — 80 lines, 21 branch points</p>)~",
       ""},
  };
  for (const Case& c : cases) {
    const std::string content = content_of(file_page(file(c.extra)));
    if (!c.present.empty()) {
      EXPECT_THAT(content, HasSubstr(c.present)) << c.extra;
    }
    if (!c.absent.empty()) {
      EXPECT_THAT(content, Not(HasSubstr(c.absent))) << c.extra;
    }
  }
  // 140 counts: bars of the floor width 1, 3 apart, running past the right edge.
  std::string many = R"~("activity":[1)~";
  // The gaps alone take 139 * 2 = 278 of the 280, so the bars stop at width 1 with a step of 3,
  // and the last one starts at 139 * 3 = 417.
  for (int i = 1; i < 140; ++i) many += ",1";
  EXPECT_THAT(file_page(file(many + "]")), HasSubstr(R"~(<rect x="417.0" y="0.0" width="1.0")~"));
  // Neither decisions nor a worst function: no code health section.
  EXPECT_THAT(file_page(file(R"~("decisions":0)~")), Not(HasSubstr("Code health")));
  // The sentence is translated around the figures. The wording does not change for a count of 1.
  EXPECT_THAT(
      file_page(file(R"~("worstFunction":{"name":"f","lines":1,"decisions":4})~"), Lang::de),
      HasSubstr("Komplexeste Funktion: <b style=\"color:var(--dim)\">f()</b> — 1 zeilen, 4 "
                "verzweigungen</p>"));
}

// The section appears for a file of kind "code" with a measured test share and enough changes: the
// 7 of the base are enough, 4 are not. The sentence about the owner is part of this section.
TEST(ScanFile, SafeToChangeAndOwnership) {
  struct Case {
    std::string extra;
    std::string present;  // empty: no section at all
  };
  // Left open after the colon, so that a case adds its number of days and the closing brace.
  const std::string owner = R"~("ownership":{"owner":"ann","share":0.625,"silentDays":)~";
  // A share of 0 still draws 1% of the bar so that it can be seen. The owner's share of 0.625
  // prints as 62%, a tie to even, unlike the author list. From 180 days on, the sentence speaks of
  // the last commit, counted in months of 30 days: 180 gives 6, and 200 gives 6.67, shown as 7.
  const Case cases[] = {
      {R"~("kind":"config")~", ""},
      {R"~("kind":"")~", ""},
      {R"~("changes":4)~", ""},
      {R"~("testCochange":null)~", ""},
      {R"~("testCochange":0.0)~",
       R"~(<span class="mono" style="font-size:13px;color:var(--crit)">0%</span></div><div )~"
       R"~(style="height:3px;background:var(--line);margin-top:6px"><div style="height:100%;)~"
       R"~(width:1%;background:var(--crit)"></div></div><p class="fsub" style="margin-top:7px">)~"
       R"~(2 of 7 changes arrived with a test change. No test file names this module.</p>)~"},
      {R"~("testCochange":0.1,"hasDedicatedTest":true)~", R"~(color:var(--high)">10%</span>)~"},
      // A share that needs no warning keeps its tone in the bar; its figure stays readable.
      {R"~("testCochange":0.3)~",
       R"~(color:var(--dim)">30%</span></div><div style="height:3px;background:var(--line);)~"
       R"~(margin-top:6px"><div style="height:100%;width:30%;background:var(--line2)">)~"},
      {R"~("carriesOwnTests":true)~",
       R"~(<p class="fsub" style="margin:14px 16px 0">Tests live inside this file)~"},
      {owner + "179.9}",
       R"~(<b style="color:var(--dim)">62%</b> of this file is <b style="color:var(--dim)">)~"
       R"~(ann</b>'s work — effectively a single-owner file.</p><div style="height:16px"></div>)~"},
      {owner + "180}",
       R"~(<b style="color:var(--high)">62%</b> of this file is <b style="color:var(--dim)">)~"
       R"~(ann</b>'s work, and their last commit to the project was 6 months ago.</p>)~"},
      {owner + "200}", "was 7 months ago."},
  };
  for (const Case& c : cases) {
    // The variant replaces the member of the same name by coming first (a duplicate would be
    // refused), so build each file from the base members plus the variant's.
    const std::string content = content_of(file_page(file(c.extra)));
    // An empty expectation means that the whole section must be absent, not merely its text.
    if (c.present.empty()) {
      EXPECT_THAT(content, Not(HasSubstr("Safe to change?"))) << c.extra;
    } else {
      EXPECT_THAT(content, HasSubstr(c.present)) << c.extra;
    }
  }
  // Without the section the ownership sentence is not shown either.
  EXPECT_THAT(file_page(file(R"~("kind":"docs",)~" + owner + "10}")), Not(HasSubstr("ann</b>")));
  // The owner's name and share stay as they are in German, and the 200 days again round to 7
  // months.
  EXPECT_THAT(
      content_of(file_page(file(owner + "200}"), Lang::de)),
      HasSubstr(R"~(62%</b> dieser Datei stammen von <b style="color:var(--dim)">ann</b>, )~"
                R"~(und der letzte Commit zum Projekt liegt 7 Monate zurück.</p>)~"));
}

// Pins which texts are translated and which stay English, such as the headings "Activity" and
// "Score breakdown". A newly translated text has to be changed here too.
TEST(ScanFile, GermanChangesOnlyTheTableTexts) {
  // Exactly 3600 seconds before kNow, which reads as one hour and not as sixty minutes.
  const std::string de = content_of(file_page(file(R"~("lastChange":1699996400)~"), Lang::de));
  EXPECT_THAT(de, HasSubstr("<h2>Activity</h2>"));
  EXPECT_THAT(de, HasSubstr("last change vor 1 Std."));
  EXPECT_THAT(de, HasSubstr("<h2>Code-Gesundheit</h2>"));
  EXPECT_THAT(de, HasSubstr("<span>Max. Verschachtelung</span>"));
  EXPECT_THAT(de, HasSubstr("2 of 7 Änderungen kamen mit einer Teständerung."));
  EXPECT_THAT(de, HasSubstr("<h2>Score breakdown</h2>"));
}

// Reads the plain report directly, without the members file() would add, so the optional parts are
// missing and fall back to their defaults.
TEST(ScanFile, PathWithoutFolderAndZeroFactors) {
  auto report = records::parse_detail_report(report_text({{"README", "low", 0.0}}));
  ASSERT_TRUE(report.ok());
  const std::string page = file_page(report->files[0]);
  EXPECT_THAT(page, HasSubstr("<title>README — Quarn Trovik</title>"));
  const std::string c = content_of(page);
  EXPECT_THAT(c, HasSubstr(R"~(<p class="path2"><span class="dir"></span>README</p>)~"));
  // A missing kind is shown as "code", though the stored value stays empty.
  EXPECT_THAT(c, HasSubstr(R"~(<div class="fkind">code</div>)~"));
  EXPECT_THAT(c, HasSubstr(R"~(<div class="fscore" style="color:var(--faint)">0.0</div>)~"));
  // Six factors of zero have no largest value to scale by, so the rows stay at width 0 and opacity
  // 0.40 instead of dividing by zero.
  EXPECT_EQ(count_of(c, R"~(style="width:0%;background:var(--faint);opacity:0.40")~"), 6u);
  EXPECT_THAT(c, Not(HasSubstr("Safe to change?")));  // empty kind does not count as code
  // A part without data leaves out its whole section, heading included, while the score breakdown
  // above remains.
  for (const char* absent : {"<svg", "Maintenance pressure", "Code health", "stands out",
                             "Changes together", "Main authors", "Recommendation"}) {
    EXPECT_THAT(c, Not(HasSubstr(absent))) << absent;
  }
}

}  // namespace
}  // namespace quarn::pages
