/*
 * Builds the Markdown export by appending pieces to one string in reading order: title and scan
 * line, summary table, hotspot table, advice sections, closing note. Text goes through put, which
 * picks a put_one overload for the type of the piece. Files are taken in the order the report
 * holds them, with no sorting here, so the caller's order decides the ranks and which files get a
 * row or a section.
 */
#include "report/markdown.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string_view>

namespace quarn::report {
namespace {

constexpr size_t kTableRows = 25;
constexpr size_t kAdviceSections = 10;

// Indexed by the numeric value of Severity, so the words must stay in the order of its
// enumerators; a new level needs its word here too.
constexpr std::string_view kLevelWords[] = {"Critical", "High", "Medium", "Low"};

std::string_view level_word(Severity s) { return kLevelWords[static_cast<size_t>(s)]; }

// A double with a fixed number of decimals, rounded from its exact binary value; exact ties go
// to the even digit.
struct Fixed {
  double value;
  int decimals;
};

void put_one(std::string& out, std::string_view s) { out.append(s); }

void put_one(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// A bare double passed to put would convert to uint64_t and lose its decimals, which is why scores
// and ratios are wrapped in Fixed.
void put_one(std::string& out, Fixed f) {
  char buf[400];  // room for the largest double in fixed notation
  auto r = std::to_chars(buf, buf + sizeof buf, f.value, std::chars_format::fixed, f.decimals);
  out.append(buf, r.ptr);
}

// Appends the pieces in order: texts unchanged, integers in plain decimal.
template <class... Pieces>
void put(std::string& out, const Pieces&... pieces) {
  (put_one(out, pieces), ...);
}

void put_summary(std::string& out, const Report& report) {
  const Summary& s = report.summary;
  put(out, "## Summary\n\n| | |\n|---|---|\n");
  put(out, "| Files scored | ", s.tracked_files, " |\n");
  put(out, "| Risk levels | ", s.critical, " critical · ", s.high, " high · ", s.medium,
      " medium · ", s.low, " low |\n");
  // The ratio becomes a whole percentage: 0.125 gives 12.5, a tie, and is written as 12.
  put(out, "| Fix commits | ", s.bugfix_commits, " (", Fixed{s.bugfix_ratio * 100.0, 0},
      "% of non-merge commits) |\n");
  put(out, "| Merge conflicts | ", s.conflicted_merges, " of ", s.merge_commits,
      " merges had real conflicts |\n");
  if (report.ignore_rules != 0) {
    put(out, "| Exclusions | ", report.ignore_rules, " patterns from `.quarnignore` |\n");
  }
}

void put_hotspot_row(std::string& out, size_t rank, const FileMetrics& f) {
  put(out, "| ", rank, " | `", f.path, "` | ", Fixed{f.risk_score, 1}, " | ",
      level_word(f.severity), " | ", word(f.trend), " | ", f.changes, " | ", f.bugfixes, " | ",
      f.conflicts, " | ", f.authors, " |\n");
}

void put_advice(std::string& out, const FileMetrics& f) {
  put(out, "### `", f.path, "` — ", Fixed{f.risk_score, 1}, " (", level_word(f.severity), ")\n\n");
  put(out, f.lines, " lines · ", f.changes, " changes · ", f.bugfixes, " fixes · ", f.conflicts,
      " conflicts · ", f.authors, " authors · ", word(f.trend), "\n\n");
  if (!f.reasons.empty()) {
    put(out, "**Why it stands out**\n\n");
    for (const Reason& r : f.reasons) put(out, "- ", r.text, "\n");
    // The blank line ends the list; without it the next paragraph would be read as part of the
    // last item.
    put(out, "\n");
  }
  if (!f.recommendations.empty()) {
    put(out, "**Recommendation**\n\n");
    for (const std::string& r : f.recommendations) put(out, "- ", r, "\n");
    put(out, "\n");
  }
}

}  // namespace

// The guard also keeps the values below positive, so the integer divisions round down as the
// calendar arithmetic needs.
std::string format_date(int64_t unix_seconds) {
  if (unix_seconds < 1) return "unknown";
  // Civil date from a day count: eras of 400 years starting on 0000-03-01.
  const int64_t z = unix_seconds / 86400 + 719468;
  // For 951782400 the day count is 11016 and z is 730484. That gives era 4, day 146096 of the era,
  // year 399 of it and day 365 of a year starting in March. Then mp is 11, the day 29, the month 2
  // and the year 2000: "2000-02-29".
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  std::string out;
  const auto padded = [&out](int64_t v, size_t width) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    // The min keeps the unsigned subtraction from wrapping when the number is longer than the
    // width; such a number is written whole.
    out.append(width - std::min(width, static_cast<size_t>(r.ptr - buf)), '0');
    out.append(buf, r.ptr);
  };
  padded(year, 4);
  out.push_back('-');
  padded(month, 2);
  out.push_back('-');
  padded(day, 2);
  return out;
}

std::string render_markdown_report(const Report& report) {
  std::string out;
  // Only an estimate to save regrowth, 8448 bytes from 25 files on; a longer document still fits.
  out.reserve(2048 + 256 * std::min(report.files.size(), kTableRows));
  put(out, "# Quarn Trovik report\n\n");
  put(out, "`", report.repo_path, "` · branch `", report.head_branch, "`\n\n");
  put(out, report.analyzed_commits, " commits from ", format_date(report.first_commit), " to ",
      format_date(report.last_commit), ", ", report.summary.contributors,
      " contributors. Analysis took ", Fixed{static_cast<double>(report.duration_ms) / 1000.0, 1},
      "s.\n\n");

  put_summary(out, report);

  put(out, "\n## Hotspots\n\n");
  put(out, "| # | File | Score | Level | Trend | Changes | Fixes | Conflicts | Authors |\n");
  put(out, "|--:|---|--:|---|---|--:|--:|--:|--:|\n");
  const size_t rows = std::min(report.files.size(), kTableRows);
  for (size_t i = 0; i < rows; ++i) put_hotspot_row(out, i + 1, report.files[i]);

  put(out, "\n## What to do about it\n\n");
  const size_t sections = std::min(report.files.size(), kAdviceSections);
  for (size_t i = 0; i < sections; ++i) put_advice(out, report.files[i]);

  // The text before this ends with a blank line even when there are no files. Directly under a
  // line of text, "---" would turn that line into a heading.
  put(out, "---\n\n");
  put(out,
      "Scores are relative to this repository: 80 means \"one of the worst files here\", not "
      "\"exceeds an absolute threshold\". Generated by Quarn Trovik.\n");
  return out;
}

}  // namespace quarn::report
