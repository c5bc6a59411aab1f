/*
 * Renders the list of scans in three pieces: a head that opens the page and the panel, one row per
 * scan, and a tail that closes what the head opened. The pieces must be joined in that order, and
 * head and tail must get the same count, since it decides whether there is a list container to
 * close. The last function does this for rows already in memory.
 */
#include "auth/pages/scan_list.h"

#include <iterator>
#include <tuple>

#include "auth/pages/dashboard_shell.h"
#include "auth/pages/dashboard_texts.h"
#include "auth/pages/escape.h"
#include "auth/pages/html_out.h"
#include "auth/pages/relative_age.h"
#include "auth/pages/visible_text.h"

namespace quarn::pages {

// The whole row is one link. It is complete in itself and does not depend on its neighbours, so
// rows can be appended one at a time.
std::string scan_row(const db::ScanSummaryRow& scan, Lang lang, const Clock& clock) {
  const DashboardTexts& t = dashboard_texts(lang);
  std::string out;
  out.reserve(700);
  // The name and the branch are cut where the row is short of room: their tooltips hold them
  // whole (and the scan page shows them whole).
  add(out, {R"~(<a class="scanrow" href="/scan/)~", url_encode(scan.scan_key),
            R"~("><div class="sc-id"><span class="nm" title=")~", visible_plain(scan.repo_name),
            R"~(">)~", visible_html(scan.repo_name), R"~(</span><span class="branch" title=")~",
            visible_plain(scan.head_branch), R"~(">)~", visible_html(scan.head_branch), "</span>"});
  if (!scan.code_only) add(out, {R"~(<span class="tag">)~", t.tag_all_files, "</span>"});
  // One table feeds both the spoken and the visible counts, so their order and numbers cannot
  // drift apart.
  const std::tuple<std::string_view, uint32_t, const char*> mix[] = {
      {"--crit", scan.critical, t.count_critical},
      {"--high", scan.high, t.count_high},
      {"--med", scan.medium, t.count_medium},
      {"--faint", scan.low, t.count_low}};
  // Only the squares' colours tell the counts apart: assistive technology hears them with their
  // words instead ("2 critical, 3 high, 16 medium, 56 low,").
  out += R"~(</div><span class="spoken">)~";
  for (size_t i = 0; i < std::size(mix); ++i) {
    const auto& [colour, count, word] = mix[i];
    // The last count ends in a comma as well, because the commit count follows it within the same
    // link.
    add(out, {std::to_string(count), " ", word, i + 1 < std::size(mix) ? ", " : ","});
  }
  out += R"~(</span><span class="mix" aria-hidden="true">)~";
  for (const auto& [colour, count, word] : mix) {
    add(out, {R"~(<span class="sw"><i style="background:var()~", colour, R"~()"></i>)~",
              std::to_string(count), "</span>"});
  }
  add(out, {R"~(</span><div class="sc-meta"><span class="num">)~",
            std::to_string(scan.analyzed_commits), R"~(</span><span class="lbl">)~", t.commits_unit,
            R"~(</span><span class="when">)~", relative_age(lang, scan.scanned_at, clock),
            R"~(</span></div><span class="chev" aria-hidden="true">›</span></a>)~"});
  return out;
}

// With a count of 0 the panel is closed here, around the notice. Otherwise the section and the
// list container stay open for the rows.
std::string scans_list_head(const ShellParts& frame, uint64_t count, Lang lang) {
  const DashboardTexts& t = dashboard_texts(lang);
  std::string out = frame.before;
  if (count == 0) {
    add(out, {R"~(<section class="panel"><div class="ph"><h2>)~", t.all_scans,
              R"~(</h2></div><p class="empty">)~", t.no_scans_yet, "</p></section>"});
  } else {
    add(out, {R"~(<section class="panel"><div class="ph"><h2>)~", t.all_scans,
              R"~( <span class="count">)~", std::to_string(count),
              R"~(</span></h2></div><div class="scanlist">)~"});
  }
  return out;
}

std::string scans_list_tail(const ShellParts& frame, uint64_t count) {
  // The parentheses are needed: without them the frame's end would be joined only to the second
  // choice, and an empty list would lose the rest of its page.
  return (count == 0 ? "" : "</div></section>") + frame.after;
}

std::string scans_list_page(const records::UserProfile& user,
                            std::span<const db::ScanSummaryRow> scans, Lang lang,
                            const Clock& clock) {
  const ShellParts frame = dashboard_shell_parts(user, "scans", "Scans", "", lang);
  std::string page = scans_list_head(frame, scans.size(), lang);
  // Reserves once for the rows, the closing tags and the frame's end, using the same estimate of
  // 700 bytes a row as the row builder. It only saves reallocations and sets no limit.
  page.reserve(page.size() + scans.size() * 700 + frame.after.size() + 32);
  for (const db::ScanSummaryRow& scan : scans) page += scan_row(scan, lang, clock);
  page += scans_list_tail(frame, scans.size());
  return page;
}

}  // namespace quarn::pages
