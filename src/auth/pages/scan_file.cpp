/*
 * Builds the page of one file from independent section builders, each returning finished HTML or
 * an empty string when it has nothing to show. The public function writes the head and appends the
 * sections in display order, so an absent section needs no handling there. Charts are drawn as
 * inline SVG in one fixed coordinate space. The colour derived from the file's severity is handed
 * down to the charts and the score bars, and the shared dashboard shell wraps the result.
 */
#include "auth/pages/scan_file.h"

#include <algorithm>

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

// These must match the "0 0 280 44" view boxes and the closing corners of the polygon, which are
// written out as text in the SVG below.
constexpr double kChartWidth = 280, kChartHeight = 44;

std::string n(uint64_t count) { return std::to_string(count); }
std::string whole(int64_t value) { return std::to_string(value); }

// Changes only A to Z and leaves other bytes alone, so UTF-8 text stays intact and the result does
// not depend on the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Both arguments are inserted as they are: the caller must escape whatever comes from the report.
std::string section(std::string_view heading, std::string_view body) {
  std::string out;
  add(out, {R"~(<section class="panel"><div class="ph"><h2>)~", heading, "</h2></div>", body,
            "</section>"});
  return out;
}

std::string activity_chart(const std::vector<uint32_t>& activity, std::string_view colour) {
  // An empty series would break both the search for the maximum and the division by the count.
  if (activity.empty()) return {};
  const double count = static_cast<double>(activity.size());
  const uint32_t largest = *std::max_element(activity.begin(), activity.end());
  const double top = largest == 0 ? 1.0 : largest;
  // Shares the width left after gaps of 2 units between the bars: 30 values give (280 - 58) / 30 =
  // 7.4 units each. Bars never get thinner than 1 unit.
  const double w = std::max((kChartWidth - 2 * (count - 1)) / count, 1.0);
  std::string out =
      R"~(<svg class="spark" viewBox="0 0 280 44" preserveAspectRatio="none" aria-hidden="true">)~";
  for (size_t i = 0; i < activity.size(); ++i) {
    // The largest value fills the full height. A small non-zero value is raised to 2 units to stay
    // visible: 1 against a largest of 100 would be only 0.44 high. Zero keeps no height, so it can
    // be told from a little activity.
    const double h = activity[i] == 0 ? 0.0 : std::max(activity[i] / top * kChartHeight, 2.0);
    // SVG counts y downwards, so a bar that stands on the bottom edge starts at the chart height
    // minus its own height.
    add(out, {R"~(<rect x=")~", fixed((w + 2) * static_cast<double>(i), 1), R"~(" y=")~",
              fixed(kChartHeight - h, 1), R"~(" width=")~", fixed(w, 1), R"~(" height=")~",
              fixed(h, 1), R"~(" fill="var()~", colour, R"~()" opacity="0.85"/>)~"});
  }
  out += "</svg>";
  return out;
}

std::string activity_section(const records::DetailFile& f, std::string_view colour, Lang lang,
                             const Clock& clock) {
  // Any other trend word, or an empty one, gets the neutral dot.
  const std::string_view arrow = f.trend == "rising"    ? "↑"
                                 : f.trend == "stable"  ? "→"
                                 : f.trend == "cooling" ? "↓"
                                                        : "·";
  std::string ratio;
  // The ratio is shown only where it says how strong a movement is; a stable trend or a ratio of
  // zero or less leaves it out.
  if ((f.trend == "rising" || f.trend == "cooling") && f.trend_ratio > 0) {
    ratio = " · " + fixed(f.trend_ratio, 1) + "×";
  }
  std::string body;
  // A last change of 0 or less counts as unknown and is shown as a dash instead of an age.
  add(body,
      {R"~(<div class="pbody">)~", activity_chart(f.activity, colour),
       R"~(<div class="trendline"><span>)~", arrow, " ", html_escape(f.trend), ratio,
       R"~(</span><span class="muted">last change )~",
       f.last_change > 0 ? relative_age(lang, f.last_change, clock) : "—", "</span></div></div>"});
  return section("Activity", body);
}

std::string pressure_section(const std::vector<double>& pressure, std::string_view colour) {
  // A line needs two points, and a single one would make `last_index` zero and the division below
  // invalid. A series of zeros only would say nothing, so it gives no section.
  if (pressure.size() < 2 ||
      std::all_of(pressure.begin(), pressure.end(), [](double v) { return v == 0; })) {
    return {};
  }
  std::string points;
  const double last_index = static_cast<double>(pressure.size() - 1);
  for (size_t i = 0; i < pressure.size(); ++i) {
    if (i > 0) points += ' ';
    // Spreads the points evenly over the width and reads pressure on a scale of 0 to 100. The
    // second of three points with pressure 50 lands at 140,22. Values are not clamped here, so one
    // above 100 would be drawn above the chart.
    add(points, {fixed(static_cast<double>(i) / last_index * kChartWidth, 1), ",",
                 fixed(kChartHeight - pressure[i] / 100 * kChartHeight, 1)});
  }
  // The change is measured from the first positive value, so that leading zeros do not count as a
  // rise: 0, 0, 20, 26 gives +6, not +26.
  auto first_positive =
      std::find_if(pressure.begin(), pressure.end(), [](double v) { return v > 0; });
  const double base = first_positive == pressure.end() ? 0.0 : *first_positive;
  const int64_t delta = rounded(pressure.back() - base);
  // Changes of less than 3 points count as flat, though the number is still shown: a delta of 2
  // reads "+2 flat".
  const std::string_view word = delta >= 3 ? "worse" : delta <= -3 ? "eased" : "flat";
  std::string body;
  // The points are used twice: closed along the bottom edge as a faint filled area, and open as
  // the line on top of it.
  add(body,
      {R"~(<div class="pbody"><svg class="spark" viewBox="0 0 280 44" )~",
       R"~(preserveAspectRatio="none" aria-hidden="true"><polygon points="0,44 )~", points,
       R"~( 280,44" fill="var()~", colour, R"~()" opacity="0.14"/><polyline points=")~", points,
       R"~(" fill="none" stroke="var()~", colour,
       R"~()" stroke-width="1.5" stroke-linejoin="round" vector-effect="non-scaling-stroke"/>)~",
       R"~(</svg><div class="trendline"><span class="muted">score over time</span><span class=")~",
       word == "worse" ? "" : " muted", R"~(">)~", delta > 0 ? "+" : "", whole(delta), " ", word,
       "</span></div></div>"});
  return section("Maintenance pressure", body);
}

void health_tile(std::string& out, uint32_t value, const char* label) {
  add(out, {R"~(<div class="tile"><b>)~", n(value), "</b><span>", label, "</span></div>"});
}

std::string code_health_section(const records::DetailFile& f, const DashboardTexts& t) {
  // With neither branch points nor a worst function the section is dropped, even if nesting or
  // line figures exist.
  if (f.decisions == 0 && !f.worst_function) return {};
  std::string body =
      R"~(<div class="tiles" style="grid-template-columns:repeat(3,1fr);margin:16px">)~";
  health_tile(body, f.max_nesting, t.max_nesting);
  health_tile(body, f.decisions, t.branch_points);
  health_tile(body, f.lines, t.lines);
  body += "</div>";
  // The function name comes from the report and is escaped; the unit words are tile labels,
  // lowered to fit inside a sentence.
  if (const auto& w = f.worst_function) {
    add(body, {R"~(<p class="fsub" style="margin:12px 16px 0">)~", t.worst_function,
               R"~(: <b style="color:var(--dim)">)~", visible_html(w->name), "()</b> — ",
               n(w->lines), " ", ascii_lower(t.lines), ", ", n(w->decisions), " ",
               ascii_lower(t.branch_points), "</p>"});
  }
  return section(t.code_health, body);
}

// `share` is a fraction from 0 to 1. A file that contains its own tests gets a single sentence and
// no share, so the rest of the block is skipped.
std::string tests_block(const records::DetailFile& f, double share, const DashboardTexts& t) {
  std::string out;
  if (f.carries_own_tests) {
    add(out, {R"~(<p class="fsub" style="margin:14px 16px 0">)~", t.tests_inside, "</p>"});
    return out;
  }
  const uint32_t p = rounded_count(share * 100);
  // The tone follows the unrounded share: 0.05 gives --crit, 0.25 gives --high, and 0.3 or more
  // the quiet line colour.
  const std::string_view tone = share < 0.1 ? "--crit" : share < 0.3 ? "--high" : "--line2";
  // The border colour of a share that needs no warning would draw the figure at 1.6:1; the figure
  // is drawn readable and the bar below it keeps the tone.
  const std::string_view figure = tone == "--line2" ? "--dim" : tone;
  // The bar is at least 1% wide, so a share of 0 still shows a sliver in its tone while the figure
  // reads 0%.
  add(out,
      {R"~(<div style="margin:14px 16px 0"><div style="display:flex;)~",
       R"~(justify-content:space-between;align-items:baseline"><span style="font-size:12px;)~",
       R"~(color:var(--muted)">)~", t.changed_with_test,
       R"~(</span><span class="mono" style="font-size:13px;color:var()~", figure, R"~()">)~", n(p),
       R"~(%</span></div><div style="height:3px;background:var(--line);margin-top:6px">)~",
       R"~(<div style="height:100%;width:)~", n(std::max<uint32_t>(p, 1)), R"~(%;background:var()~",
       tone, R"~()"></div></div><p class="fsub" style="margin-top:7px">)~", n(f.tested_changes),
       " of ", n(f.changes), " ", t.test_change_share});
  if (!f.has_dedicated_test) add(out, {" ", t.no_test_file});
  out += "</p></div>";
  return out;
}

// Returns an empty string without ownership data, which the caller can append unconditionally.
std::string ownership_sentence(const records::DetailFile& f, const DashboardTexts& t) {
  if (!f.ownership) return {};
  const records::DetailOwnership& o = *f.ownership;
  // From 180 days without a commit the sentence turns into a warning: the share takes the --high
  // colour and the tail tells the silence in months of 30 days, 180 days giving 6. Below that the
  // tail is the plain single-owner text.
  const bool silent = o.silent_days >= 180;
  std::string tail;
  if (silent) {
    add(tail, {t.owner_last_commit, " ", fixed(o.silent_days / 30, 0), " ", t.months_ago});
  } else {
    tail = t.owner_single;
  }
  std::string out;
  // No space is put between the owner's name and the tail, so any separator has to come from the
  // tail's own text.
  add(out,
      {R"~(<p class="fsub" style="margin:12px 16px 0"><b style="color:var()~",
       silent ? "--high" : "--dim", R"~()">)~", fixed(o.share * 100, 0), "%</b> ", t.owner_share_of,
       R"~( <b style="color:var(--dim)">)~", visible_html(o.owner), "</b>", tail, "</p>"});
  return out;
}

std::string safe_to_change_section(const records::DetailFile& f, const DashboardTexts& t) {
  // Needs a file of kind "code", at least 5 changes and a known test share. The last check also
  // makes the dereference below valid.
  if (f.kind != "code" || f.changes < 5 || !f.test_cochange) return {};
  std::string body = tests_block(f, *f.test_cochange, t);
  add(body, {ownership_sentence(f, t), R"~(<div style="height:16px"></div>)~"});
  return section(t.safe_to_change, body);
}

// An empty item string removes the heading too, so callers can pass whatever they collected
// without checking it. `items` must be finished list markup.
std::string list_section(std::string_view heading, std::string_view list_class,
                         std::string_view items) {
  if (items.empty()) return {};
  std::string body;
  add(body, {R"~(<ul class=")~", list_class, R"~(">)~", items, "</ul>"});
  return section(heading, body);
}

// Works for any sequence; `text_of` picks the text of an entry, which is escaped here, so the
// callbacks return it raw.
std::string text_items(const auto& entries, auto text_of) {
  std::string out;
  for (const auto& e : entries) add(out, {"<li>", visible_html(text_of(e)), "</li>"});
  return out;
}

// A coupled path is cut as the hotspot table cuts it; an author's name at its end. Either way the
// whole is the tooltip.
void share_item(std::string& out, double share, std::string_view label, uint32_t times, bool path) {
  add(out, {R"~(<li><span class="pct">)~", whole(rounded(share * 100)), "%</span>"});
  if (path) {
    add(out, {R"~(<span class="cp pathcut" title=")~", visible_plain(label), R"~(">)~"});
    add_cut_path(out, label);
  } else {
    add(out,
        {R"~(<span class="cp" title=")~", visible_plain(label), R"~(">)~", visible_html(label)});
  }
  add(out, {R"~(</span><span class="tg">)~", n(times), "×</span></li>"});
}

std::string score_breakdown(const records::Factors& x, std::string_view colour) {
  const std::pair<std::string_view, double> bars[] = {
      {"Fix pressure", x.bugfix_pressure},   {"Change frequency", x.change_frequency},
      {"Spread ownership", x.author_spread}, {"Merge conflicts", x.conflict_rate},
      {"Recent activity", x.recency},        {"Complexity", x.complexity}};
  // The bars are scaled to the largest factor. The small starting value keeps the divisor above
  // zero when all six factors are 0; each bar then has no width.
  double top = 0.001;
  for (const auto& [label, v] : bars) top = std::max(top, v);
  std::string body = R"~(<div class="fbars">)~";
  for (const auto& [label, v] : bars) {
    // Width and opacity are relative to the largest factor, the printed number is absolute. With a
    // largest factor of 0.5, a factor of 0.25 gets 50% width and opacity 0.70 but reads 25.
    add(body, {R"~(<div class="fbar"><span class="fl">)~", label,
               R"~(</span><span class="ft"><i style="width:)~", fixed(v / top * 100, 0),
               "%;background:var(", colour, ");opacity:", fixed(v / top * 0.6 + 0.4, 2),
               R"~("></i></span><span class="fv">)~", whole(rounded(v * 100)), "</span></div>"});
  }
  body += "</div>";
  return section("Score breakdown", body);
}

}  // namespace

std::string scan_file_html(const records::UserProfile& user, const db::ScanRow& scan,
                           std::string_view scan_key, const records::DetailFile& f, Lang lang,
                           const Clock& clock) {
  const DashboardTexts& t = dashboard_texts(lang);
  const std::string_view colour = severity_colour(f.severity);
  // The directory and the name are shown in different styles, and the name alone serves as the
  // page title.
  const auto [dir, name] = split_path(f.path);

  std::string content;
  content.reserve(12000);
  // The score has one decimal here. A file without a kind is labelled "code".
  add(content, {R"~(<div class="fhead"><div class="fscore" style="color:var()~",
                colour,
                R"~()">)~",
                fixed(f.risk_score, 1),
                R"~(</div><div class="fmeta2"><div class="fsev" )~",
                R"~(style="color:var()~",
                colour,
                R"~()">)~",
                html_escape(f.severity),
                R"~(</div><div class="fkind">)~",
                f.kind.empty() ? "code" : html_escape(f.kind),
                R"~(</div></div></div><p class="path2"><span class="dir">)~",
                visible_html(dir),
                "</span>",
                visible_html(name),
                R"~(</p><p class="fsub">)~",
                n(f.lines),
                " lines · ",
                n(f.changes),
                " changes · ",
                n(f.authors),
                " authors · ",
                n(f.conflicts),
                " conflicts</p>"});
  content += activity_section(f, colour, lang, clock);
  content += pressure_section(f.pressure, colour);
  content += code_health_section(f, t);
  content += safe_to_change_section(f, t);
  content += list_section("Why this file stands out", "reasons",
                          text_items(f.reasons, [](const records::Reason& r) { return r.text; }));
  content += score_breakdown(f.factors, colour);
  // Couplings and authors share one item layout; the last argument tells whether the label is a
  // path, to be cut as one, or a plain name.
  std::string couplings;
  for (const records::Coupling& c : f.couplings)
    share_item(couplings, c.strength, c.path, c.together, true);
  content += list_section("Changes together with", "couplings", couplings);
  std::string authors;
  for (const records::AuthorShare& a : f.top_authors)
    share_item(authors, a.share, a.author, a.changes, false);
  content += list_section("Main authors", "couplings", authors);
  content += list_section("Recommendation", "recs",
                          text_items(f.recommendations, [](const std::string& r) { return r; }));

  std::string back;
  // The key is encoded again for the link, and the repository name is escaped as link text.
  add(back, {R"~(<a class="back" href="/scan/)~", url_encode(scan_key), R"~(">← )~",
             visible_html(scan.repo_name), "</a>"});
  return dashboard_shell(user, "scans", name, back, content, lang);
}

}  // namespace quarn::pages
