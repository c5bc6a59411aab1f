#include "report/markdown.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string_view>
#include <vector>

namespace quarn::report {
namespace {

constexpr size_t kTableRows = 25;
constexpr size_t kAdviceSections = 10;

constexpr std::string_view kLevelWords[] = {"Critical", "High", "Medium", "Low"};

std::string_view level_word(Severity s) { return kLevelWords[static_cast<size_t>(s)]; }

// Appends pieces in order; numbers go through the helpers below.
void put(std::string& out, std::string_view s) { out.append(s); }

void put_uint(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Fixed decimals from the exact binary value; exact ties go to the even digit.
void put_fixed(std::string& out, double v, int decimals) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  out.append(buf, r.ptr);
}

void put_summary(std::string& out, const Report& report) {
  const Summary& s = report.summary;
  put(out, "## Summary\n\n| | |\n|---|---|\n");
  put(out, "| Files scored | ");
  put_uint(out, s.tracked_files);
  put(out, " |\n| Risk levels | ");
  put_uint(out, s.critical);
  put(out, " critical · ");
  put_uint(out, s.high);
  put(out, " high · ");
  put_uint(out, s.medium);
  put(out, " medium · ");
  put_uint(out, s.low);
  put(out, " low |\n| Fix commits | ");
  put_uint(out, s.bugfix_commits);
  put(out, " (");
  put_fixed(out, s.bugfix_ratio * 100.0, 0);
  put(out, "% of non-merge commits) |\n| Merge conflicts | ");
  put_uint(out, s.conflicted_merges);
  put(out, " of ");
  put_uint(out, s.merge_commits);
  put(out, " merges had real conflicts |\n");
  if (report.ignore_rules != 0) {
    put(out, "| Exclusions | ");
    put_uint(out, report.ignore_rules);
    put(out, " patterns from `.quarnignore` |\n");
  }
}

void put_hotspot_row(std::string& out, size_t rank, const FileMetrics& f) {
  put(out, "| ");
  put_uint(out, rank);
  put(out, " | `");
  put(out, f.path);
  put(out, "` | ");
  put_fixed(out, f.risk_score, 1);
  put(out, " | ");
  put(out, level_word(f.severity));
  put(out, " | ");
  put(out, word(f.trend));
  put(out, " | ");
  put_uint(out, f.changes);
  put(out, " | ");
  put_uint(out, f.bugfixes);
  put(out, " | ");
  put_uint(out, f.conflicts);
  put(out, " | ");
  put_uint(out, f.authors);
  put(out, " |\n");
}

void put_bullets(std::string& out, std::string_view heading, const auto& items) {
  if (items.empty()) return;
  put(out, heading);
  for (const auto& item : items) {
    put(out, "- ");
    put(out, item);
    put(out, "\n");
  }
  put(out, "\n");
}

void put_advice(std::string& out, const FileMetrics& f) {
  put(out, "### `");
  put(out, f.path);
  put(out, "` — ");
  put_fixed(out, f.risk_score, 1);
  put(out, " (");
  put(out, level_word(f.severity));
  put(out, ")\n\n");
  put_uint(out, f.lines);
  put(out, " lines · ");
  put_uint(out, f.changes);
  put(out, " changes · ");
  put_uint(out, f.bugfixes);
  put(out, " fixes · ");
  put_uint(out, f.conflicts);
  put(out, " conflicts · ");
  put_uint(out, f.authors);
  put(out, " authors · ");
  put(out, word(f.trend));
  put(out, "\n\n");
  std::vector<std::string_view> reason_texts;
  reason_texts.reserve(f.reasons.size());
  for (const Reason& r : f.reasons) reason_texts.push_back(r.text);
  put_bullets(out, "**Why it stands out**\n\n", reason_texts);
  put_bullets(out, "**Recommendation**\n\n", f.recommendations);
}

}  // namespace

std::string format_date(int64_t unix_seconds) {
  if (unix_seconds < 1) return "unknown";
  // Civil date from a day count: eras of 400 years starting on 0000-03-01.
  const int64_t z = unix_seconds / 86400 + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  std::string out;
  const auto padded = [&out](int64_t v, size_t width) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (size_t n = static_cast<size_t>(r.ptr - buf); n < width; ++n) out.push_back('0');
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
  out.reserve(4096 + 512 * std::min(report.files.size(), kTableRows));
  put(out, "# Quarn Trovik report\n\n`");
  put(out, report.repo_path);
  put(out, "` · branch `");
  put(out, report.head_branch);
  put(out, "`\n\n");
  put_uint(out, report.analyzed_commits);
  put(out, " commits from ");
  put(out, format_date(report.first_commit));
  put(out, " to ");
  put(out, format_date(report.last_commit));
  put(out, ", ");
  put_uint(out, report.summary.contributors);
  put(out, " contributors. Analysis took ");
  put_fixed(out, static_cast<double>(report.duration_ms) / 1000.0, 1);
  put(out, "s.\n\n");

  put_summary(out, report);

  put(out,
      "\n## Hotspots\n\n| # | File | Score | Level | Trend | Changes | Fixes | Conflicts | "
      "Authors |\n|--:|---|--:|---|---|--:|--:|--:|--:|\n");
  const size_t rows = std::min(report.files.size(), kTableRows);
  for (size_t i = 0; i < rows; ++i) put_hotspot_row(out, i + 1, report.files[i]);

  put(out, "\n## What to do about it\n\n");
  const size_t sections = std::min(report.files.size(), kAdviceSections);
  for (size_t i = 0; i < sections; ++i) put_advice(out, report.files[i]);

  put(out,
      "---\n\nScores are relative to this repository: 80 means \"one of the worst files here\", "
      "not \"exceeds an absolute threshold\". Generated by Quarn Trovik.\n");
  return out;
}

}  // namespace quarn::report
