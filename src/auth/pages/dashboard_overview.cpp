/*
 * Turns a user's scans into the HTML of the dashboard's overview page. overview_of folds the scan
 * rows into totals, a ranked repository list and the latest rows; dashboard_overview_of renders
 * such a result and hands the finished markup to dashboard_shell. The panel helpers only format:
 * they rely on repositories arriving ranked by critical + high and on each history running newest
 * first, as overview_of leaves them.
 */
#include "auth/pages/dashboard_overview.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "auth/pages/dashboard_shell.h"
#include "auth/pages/dashboard_texts.h"
#include "auth/pages/html_out.h"
#include "auth/pages/numbers.h"
#include "auth/pages/scan_list.h"
#include "auth/pages/visible_text.h"

namespace quarn::pages {

namespace {

// 2 × π × 46: the ring of the donut.
constexpr double kCircumference = 289.02652413026095;

// The ranking key and the bar scale. Widening before the addition keeps the sum of two 32-bit
// counts from wrapping.
uint64_t hot(const db::ScanOverview::Repository& r) { return uint64_t{r.critical} + r.high; }

std::string count(uint64_t n) { return std::to_string(n); }

// Compares with the room left above a, since a + b itself would already have wrapped; the largest
// value plus 1 stays at UINT32_MAX.
uint32_t saturating_sum(uint32_t a, uint32_t b) { return b > UINT32_MAX - a ? UINT32_MAX : a + b; }

std::string risk_mix_panel(const DashboardTexts& t, const db::ScanOverview& s) {
  const uint64_t total = s.critical + s.high + s.medium + s.low;
  // With no findings the divisor is 1, which avoids 0 / 0; the loop then skips every level and the
  // donut has no segments.
  const double divisor = total == 0 ? 1.0 : static_cast<double>(total);
  struct Level {
    uint64_t n;
    std::string_view colour;
    const char* label;
  };
  const Level levels[] = {{s.critical, "--crit", t.level_critical},
                          {s.high, "--high", t.level_high},
                          {s.medium, "--med", t.level_medium},
                          {s.low, "--faint", t.level_low}};
  std::string segments;
  double drawn = 0.0;
  for (const Level& level : levels) {
    if (level.n == 0) continue;
    // Each level is a full circle of which one dash is visible, pushed along by the arcs already
    // drawn. With 1 critical and 3 high, the critical dash is about 72.26 long with a gap of
    // 216.77, and the high dash starts at offset -72.26. The gap must fill the rest of the
    // circumference, or the dash would repeat.
    const double arc = static_cast<double>(level.n) / divisor * kCircumference;
    add(segments, {R"~(<circle cx="60" cy="60" r="46" fill="none" stroke="var()~", level.colour,
                   R"~()" stroke-width="15" stroke-dasharray=")~", fixed(arc, 2), " ",
                   fixed(kCircumference - arc, 2), R"~(" stroke-dashoffset=")~", fixed(-drawn, 2),
                   R"~(" transform="rotate(-90 60 60)"/>)~"});
    drawn += arc;
  }
  std::string legend;
  for (const Level& level : levels) {
    add(legend, {R"~(<div class="lrow"><span class="sw" style="background:var()~", level.colour,
                 R"~()"></span><span class="ll">)~", level.label, R"~(</span><span class="ln">)~",
                 count(level.n), "</span></div>"});
  }
  std::string out;
  add(out, {R"~(<section class="panel chart"><div class="ph"><h2>)~", t.risk_mix,
            R"~(</h2></div><div class="donutwrap"><svg viewBox="0 0 120 120" class="donut">)~",
            segments, R"~(<text x="60" y="57" class="dtot">)~", count(total),
            R"~(</text><text x="60" y="73" class="dlbl">)~", t.files_unit, "</text></svg>",
            R"~(<div class="legend">)~", legend, "</div></div></section>"});
  return out;
}

// `repos` in their order of rank.
std::string repository_panel(const DashboardTexts& t,
                             const std::vector<db::ScanOverview::Repository>& repos) {
  // The first repository sets the scale, so an unranked list could give bars wider than 100%. If
  // it has 3 critical and 1 high, its bars take 75% and 25%, and a later repository with 1
  // critical gets 25%. A top of 0 becomes 1 to avoid dividing by zero.
  const double top =
      repos.empty() || hot(repos.front()) == 0 ? 1.0 : static_cast<double>(hot(repos.front()));
  std::string rows;
  for (size_t i = 0; i < repos.size() && i < kRepositoryBars; ++i) {
    const db::ScanOverview::Repository& r = repos[i];
    // The history is stored newest first, but the sparkline draws from left to right and colours
    // its last bar as the current one.
    const std::vector<uint32_t> oldest_first(r.history.rbegin(), r.history.rend());
    add(rows, {R"~(<div class="rbar"><span class="rn" title=")~", visible_plain(r.name), R"~(">)~",
               visible_html(r.name), R"~(</span><span class="rt"><i style="width:)~",
               fixed(r.critical / top * 100, 1),
               R"~(%;background:var(--crit)"></i><i style="width:)~", fixed(r.high / top * 100, 1),
               R"~(%;background:var(--high)"></i></span><span class="rv">)~", count(r.critical),
               R"~(<span class="rvs">/)~", count(r.high), "</span></span>",
               activity_sparkline(oldest_first), "</div>"});
  }
  std::string out;
  add(out, {R"~(<section class="panel chart"><div class="ph"><h2>)~", t.risk_by_repository,
            R"~(</h2><span class="chint">)~", t.critical_high_hint,
            R"~(</span></div><div class="rbars">)~", rows, "</div></section>"});
  return out;
}

}  // namespace

// Bars share the width after the gaps are taken off: 8 counts leave 54 - 7 × 1.5 = 43.5, so each
// is about 5.4 wide. Heights are relative to the largest count, not to other repositories' charts.
std::string activity_sparkline(std::span<const uint32_t> counts) {
  if (counts.size() < 2) return {};
  constexpr double kWidth = 54, kHeight = 16, kGap = 1.5;
  const double n = static_cast<double>(counts.size());
  const uint32_t largest = *std::max_element(counts.begin(), counts.end());
  const double top = largest == 0 ? 1.0 : largest;
  const double w = std::max((kWidth - (n - 1) * kGap) / n, 1.0);
  std::string out = R"~(<svg class="rspark" viewBox="0 0 54 16" preserveAspectRatio="none" )~"
                    R"~(aria-hidden="true">)~";
  for (size_t i = 0; i < counts.size(); ++i) {
    // A count above zero gets a height of at least 1.5, so that 1 beside 100 (0.16 by scale) still
    // differs from an empty slot.
    const double h = counts[i] == 0 ? 0.0 : std::max(counts[i] / top * kHeight, 1.5);
    add(out, {R"~(<rect x=")~", fixed((w + kGap) * static_cast<double>(i), 1), R"~(" y=")~",
              fixed(kHeight - h, 1), R"~(" width=")~", fixed(w, 1), R"~(" height=")~", fixed(h, 1),
              R"~(" fill="var()~", i + 1 == counts.size() ? "--crit" : "--high",
              R"~()" opacity="0.85"/>)~"});
  }
  out += "</svg>";
  return out;
}

db::ScanOverview overview_of(std::span<const db::ScanSummaryRow> scans) {
  db::ScanOverview o;
  o.scans = scans.size();
  // Repositories in the order their names first occur (newest scan first), each with the
  // counts of its newest scan; an ordered map keeps names from outside out of any hash.
  std::vector<db::ScanOverview::Repository> repos;
  // Maps a name to its position in repos, not to an element's address, because push_back may move
  // the elements. The keys are views, so the scans must outlive this map.
  std::map<std::string_view, size_t> index;
  for (const db::ScanSummaryRow& scan : scans) {
    // repos.size() is read before the push, so it is the position the new entry will take. For A
    // (2 critical, 1 high), B (0, 4), A (5, 0), the third row is not fresh: the totals stay at 2
    // critical and 4 + 1 high, and A's history becomes 3, 5.
    auto [at, fresh] = index.try_emplace(scan.repo_name, repos.size());
    if (fresh) {
      repos.push_back({scan.repo_name, scan.critical, scan.high, {}});
      o.critical += scan.critical;
      o.high += scan.high;
      o.medium += scan.medium;
      o.low += scan.low;
      o.files += scan.tracked_files;
    }
    repos[at->second].history.push_back(saturating_sum(scan.critical, scan.high));
  }
  // Counted before the list is cut to kRepositoryBars, so the tile shows all repositories. The
  // stable sort leaves equal ranks in order of their latest scan, and sorting ends the use of
  // index, whose positions no longer hold.
  o.repositories = repos.size();
  std::stable_sort(repos.begin(), repos.end(),
                   [](const auto& a, const auto& b) { return hot(a) > hot(b); });
  if (repos.size() > kRepositoryBars) repos.resize(kRepositoryBars);
  o.top = std::move(repos);
  o.recent.assign(scans.begin(), scans.begin() + std::min(scans.size(), kRecentScans));
  return o;
}

std::string dashboard_overview_of(const records::UserProfile& user,
                                  const db::ScanOverview& overview, Lang lang, bool unconfirmed,
                                  const Clock& clock) {
  const DashboardTexts& t = dashboard_texts(lang);
  const db::ScanOverview& totals = overview;
  std::string content;
  content.reserve(4000 + overview.recent.size() * 700);
  if (unconfirmed) {
    add(content, {R"~(<div class="vbanner"><span>)~", t.unconfirmed_banner,
                  R"~(</span><form method="post" action="/account/verify"><button type="submit">)~",
                  t.send_link, "</button></form></div>"});
  }
  // The tiles are written even without scans and then show zeros; only the panels below depend on
  // there being some.
  add(content, {R"~(<div class="kpis"><div class="kpi"><b>)~",
                count(overview.repositories),
                "</b><label>",
                t.tile_repositories,
                R"~(</label></div><div class="kpi"><b>)~",
                count(overview.scans),
                "</b><label>",
                t.tile_scans,
                R"~(</label></div><div class="kpi"><b style="color:var(--crit)">)~",
                count(totals.critical),
                "</b><label>",
                t.tile_critical,
                R"~(<span class="note">+)~",
                count(totals.high),
                " ",
                t.tile_high_note,
                R"~(</span></label></div><div class="kpi"><b>)~",
                count(totals.files),
                "</b><label>",
                t.tile_files_watched,
                "</label></div></div>"});
  if (overview.scans == 0) {
    add(content, {R"~(<section class="panel"><div class="ph"><h2>)~", t.recent_scans,
                  R"~(</h2></div><p class="empty">)~", t.no_scans_yet, "</p></section>"});
  } else {
    add(content, {R"~(<div class="grid2">)~", risk_mix_panel(t, totals),
                  repository_panel(t, overview.top), "</div>"});
    add(content, {R"~(<section class="panel"><div class="ph"><h2>)~", t.recent_scans, "</h2>"});
    // overview.scans is the full count while overview.recent is capped, so the link appears from
    // the seventh scan on.
    if (overview.scans > kRecentScans) {
      add(content, {R"~(<a class="more" href="/dashboard/scans">)~", t.view_all, "</a>"});
    }
    content += R"~(</div><div class="scanlist">)~";
    for (const db::ScanSummaryRow& scan : overview.recent) content += scan_row(scan, lang, clock);
    content += "</div></section>";
  }
  // The shell inserts content as it stands, so whatever is added above must already be finished
  // HTML; the empty argument means no actions in the top bar.
  return dashboard_shell(user, "overview", t.nav_overview, "", content, lang);
}

}  // namespace quarn::pages
