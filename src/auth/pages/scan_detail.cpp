/*
 * Builds the page of one scan as a single HTML string, from small helpers that append to a buffer
 * or return a finished fragment. The public function joins the head line, the tiles, the optional
 * comparison and the file table, then passes the result to the shared dashboard shell. Text from
 * the scan or its report goes through an escaping helper before it enters the markup, while labels
 * from the text table are written as they stand. The overload without a report pointer parses the
 * stored report first and then follows the same path.
 */
#include "auth/pages/scan_detail.h"

#include "auth/pages/dashboard_shell.h"
#include "auth/pages/dashboard_texts.h"
#include "auth/pages/escape.h"
#include "auth/pages/html_out.h"
#include "auth/pages/numbers.h"
#include "auth/pages/path_cut.h"
#include "auth/pages/relative_age.h"
#include "auth/pages/scan_page_parts.h"
#include "auth/pages/visible_text.h"

namespace quarn::pages {

namespace {

// Rows beyond this rank are left out of the table.
constexpr size_t kTableRows = 50;
// Between the two scores of a comparison line: an arrow set between two thin spaces.
constexpr std::string_view kScoreArrow = "\u2009→\u2009";

// `colour` is the name of a CSS variable, dashes included, because it is placed inside var().
// `label` is written unescaped and must already be valid HTML.
void coloured_tile(std::string& out, std::string_view colour, uint32_t n, const char* label) {
  add(out, {R"~(<div class="tile"><b style="color:var()~", colour, R"~()">)~", std::to_string(n),
            "</b><span>", label, "</span></div>"});
}

void plain_tile(std::string& out, uint32_t n, const char* label) {
  add(out, {R"~(<div class="tile"><b>)~", std::to_string(n), "</b><span>", label, "</span></div>"});
}

// The first seven tiles are shown even at zero. The last two depend on the data: one needs a
// measured total, the other a count above zero.
std::string tiles(const DashboardTexts& t, const records::DetailSummary& s) {
  std::string out = R"~(<div class="tiles">)~";
  coloured_tile(out, "--crit", s.critical, t.level_critical);
  coloured_tile(out, "--high", s.high, t.level_high);
  coloured_tile(out, "--med", s.medium, t.level_medium);
  plain_tile(out, s.low, t.level_low);
  plain_tile(out, s.tracked_files, t.stat_files);
  plain_tile(out, s.contributors, t.stat_contributors);
  plain_tile(out, s.bugfix_commits, t.stat_fix_commits);
  // Without measured changes there is no share to state, and the division below would have a zero
  // divisor.
  if (s.measured_changes > 0) {
    // The cast makes this a floating-point division; between integers, a share below one would
    // become 0. With 12 of 50 changes tested the tile reads 24%.
    const uint32_t pct =
        rounded_count(static_cast<double>(s.tested_changes) / s.measured_changes * 100);
    // Compares the rounded percentage, so the colour agrees with the figure shown: 9 gives --crit,
    // 10 to 29 give --high, and 30 or more the normal text colour.
    const std::string_view colour = pct < 10 ? "--crit" : pct < 30 ? "--high" : "--fg";
    add(out, {R"~(<div class="tile" title=")~", std::to_string(s.tested_changes), " / ",
              std::to_string(s.measured_changes), R"~("><b style="color:var()~", colour, R"~()">)~",
              std::to_string(pct), "%</b><span>", t.stat_changed_with_tests, "</span></div>"});
  }
  if (s.knowledge_risk_files > 0) {
    coloured_tile(out, "--high", s.knowledge_risk_files, t.stat_knowledge_risk);
  }
  out += "</div>";
  return out;
}

// More findings than before is the bad direction, so only a rise gets the warning colour. `colour`
// here is a complete CSS value, unlike in the tiles.
void chip(std::string& out, int64_t delta, const char* label) {
  const std::string_view colour = delta > 0    ? "var(--crit)"
                                  : delta == 0 ? "var(--faint)"
                                               : "var(--muted)";
  // A negative number brings its own minus sign from std::to_string, so nothing is added for it: 2
  // is shown as "+2", 0 as "±0" and -3 as "-3".
  const std::string_view sign = delta > 0 ? "+" : delta == 0 ? "±" : "";
  add(out, {R"~(<span class="cmp-chip" style="color:)~", colour, R"~(">)~", sign,
            std::to_string(delta), " ", label, "</span>"});
}

// Writes the entries in the order given and does not cut the list; order and length are settled
// when the comparison is made.
void comparison_column(std::string& out, const char* heading,
                       const std::vector<ComparisonEntry>& entries, const DashboardTexts& t) {
  add(out,
      {R"~(<div class="cmp-col"><h3 class="cmp-h">)~", heading, R"~(</h3><ul class="cmp-list">)~"});
  for (const ComparisonEntry& e : entries) {
    // The colour follows the severity of the file, not the direction of its change. The full path
    // goes into the tooltip because the visible one may be cut.
    add(out, {R"~(<li><span class="cmp-d" style="color:var()~", severity_colour(e.severity),
              R"~()">)~", e.delta > 0 ? "+" : "", fixed(e.delta, 0),
              R"~(</span><span class="cp pathcut" title=")~", visible_plain(e.path), R"~(">)~"});
    add_cut_path(out, e.path);
    out += "</span>";
    // At most one tag is written, "new" taking precedence over "resolved"; an entry for a file
    // found in both scans has neither flag.
    if (e.is_new || e.is_resolved) {
      add(out, {R"~(<span class="cmp-tag">)~", e.is_new ? t.tag_new : t.tag_resolved, "</span>"});
    }
    add(out, {R"~(<span class="cmp-sc">)~", fixed(e.before, 0), kScoreArrow, fixed(e.after, 0),
              "</span></li>"});
  }
  out += "</ul></div>";
}

// The two chips and the columns are built separately and then set into the panel.
std::string comparison_panel(const DashboardTexts& t, const ScanComparison& c, Lang lang,
                             const Clock& clock) {
  std::string chips;
  chip(chips, c.critical_delta, t.level_critical);
  chip(chips, c.high_delta, t.level_high);
  std::string columns;
  // The two sides differ when empty: no worse files is stated in a sentence, no improved files
  // simply leaves its column out. The panel therefore has something in its column area even if
  // nothing changed.
  if (c.worse_files.empty()) {
    add(columns, {R"~(<p class="cmp-none">)~", t.nothing_worse, "</p>"});
  } else {
    comparison_column(columns, t.got_worse, c.worse_files, t);
  }
  if (!c.improved_files.empty()) comparison_column(columns, t.improved, c.improved_files, t);
  std::string out;
  add(out, {R"~(<section class="panel"><div class="ph"><h2>)~", t.since_previous_scan,
            R"~(</h2><span class="chint">)~", t.compared_to, " ",
            relative_age(lang, c.previous_scanned_at, clock),
            R"~(</span></div><div class="cmp-body"><div class="cmp-counts">)~", chips,
            R"~(</div><div class="cmp-cols">)~", columns, "</div></div></section>"});
  return out;
}

// Takes the rows in the order of the report and does not sort them, so the report must already be
// ranked.
std::string file_rows(const db::ScanRow& scan, const records::DetailReport& report) {
  // The key ends up in an href and in a quoted script string in onclick, so it is encoded once
  // here for both.
  const std::string key = url_encode(scan.scan_key);
  std::string out;
  // An estimate of 600 bytes a row that saves reallocations; a longer row still fits, as the
  // string grows.
  out.reserve(600 * std::min(report.files.size(), kTableRows));
  for (size_t i = 0; i < report.files.size() && i < kTableRows; ++i) {
    const records::DetailFile& f = report.files[i];
    // The link holds the position in the report's file list, counted from 0, while the visible
    // rank counts from 1: the row numbered 1 leads to /f/0. Reordering or filtering the rows here
    // would break that correspondence.
    const std::string link = "/scan/" + key + "/f/" + std::to_string(i);
    add(out, {R"~(<tr class="frow" onclick="location.href=')~", link, R"~('"><td class="n">)~",
              std::to_string(i + 1), R"~(</td><td class="path"><a class="pathcut" href=")~", link,
              R"~(" title=")~", visible_plain(f.path), R"~(">)~"});
    add_cut_path(out, f.path);
    add(out,
        {R"~(</a></td><td class="score" style="color:var()~", severity_colour(f.severity),
         R"~()">)~", std::to_string(rounded(f.risk_score)), R"~(</td><td class="sev">)~",
         html_escape(f.severity), R"~(</td><td class="num">)~", std::to_string(f.changes),
         R"~(</td><td class="num">)~", std::to_string(f.bugfixes), R"~(</td><td class="num">)~",
         std::to_string(f.conflicts), R"~(</td><td class="num">)~", std::to_string(f.authors),
         R"~(</td><td class="trend">)~", html_escape(f.trend), "</td></tr>"});
  }
  return out;
}

}  // namespace

std::string scan_detail_html(const records::UserProfile& user, const db::ScanRow& scan,
                             const records::DetailReport* report,
                             const std::optional<ScanComparison>& comparison, Lang lang,
                             const Clock& clock) {
  const DashboardTexts& t = dashboard_texts(lang);
  std::string back;
  add(back, {R"~(<a class="back" href="/dashboard/scans">← )~", t.nav_scans, "</a>"});
  // This must come before anything that reads the report. The comparison is ignored in this case,
  // even if one was passed in.
  if (report == nullptr) {
    return dashboard_shell(
        user, "scans", "Scan", back,
        R"~(<section class="panel"><p class="empty">This scan's data could not be read.</p></section>)~",
        lang);
  }
  std::string content;
  content.reserve(40000);
  // The duration is cut to whole seconds by integer division: 2900 ms is shown as 2s. The "all
  // files" tag appears only for scans not limited to code.
  add(content, {R"~(<div class="scanhead"><span class="branch">)~", visible_html(scan.head_branch),
                "</span>", scan.code_only ? "" : R"~(<span class="tag">all files</span>)~",
                R"~(<span class="sub">)~", std::to_string(scan.analyzed_commits), " commits · ",
                relative_age(lang, scan.scanned_at, clock), " · ",
                std::to_string(scan.duration_ms / 1000), R"~(s</span></div><p class="path2">)~",
                visible_html(scan.repo_path), "</p>", tiles(t, report->summary)});
  if (comparison) content += comparison_panel(t, *comparison, lang, clock);
  add(content,
      {R"~(<section class="panel"><div class="ph"><h2>Hotspots</h2></div><div class="tablewrap">)~",
       R"~(<table class="files"><thead><tr><th>#</th><th class="path">File</th><th>Risk</th>)~",
       R"~(<th></th><th>Chg</th><th>Fix</th><th>Cnf</th><th>Aut</th><th>Trend</th></tr></thead>)~",
       "<tbody>", file_rows(scan, *report), "</tbody></table></div></section>"});
  return dashboard_shell(user, "scans", scan.repo_name, back, content, lang);
}

std::string scan_detail_html(const records::UserProfile& user, const db::ScanRow& scan,
                             const std::optional<ScanComparison>& comparison, Lang lang,
                             const Clock& clock) {
  auto report = records::parse_detail_ranking(scan.report_json);
  // The pointer refers to the local optional, which lives until the page string has been built. A
  // failed parse is passed on as null and selects the notice page.
  return scan_detail_html(user, scan, report ? &*report : nullptr, comparison, lang, clock);
}

}  // namespace quarn::pages
