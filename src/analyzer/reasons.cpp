/*
 * Turns the metrics of one file into sentences for the user: why it stands out and what to do
 * about it. explain_risk passes one list through the row functions, which append whatever applies,
 * and arrange then groups it and sorts the scored reasons by impact. recommend_actions works
 * straight from the metrics, with thresholds of its own, and returns at least one sentence. Both
 * word their text through fill, whose placeholders must agree with the arguments in order and
 * type. Nothing is kept between calls.
 */
#include "analyzer/reasons.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <utility>
#include <variant>

namespace quarn::analyzer {
namespace {

using report::FileKind;
using report::FileMetrics;
using report::Reason;
using report::Trend;

// Weights of the factors in the risk score; a reason tied to a factor carries its share.
constexpr double kWeightBugfix = 0.28;
// Together with kWeightBugfix the weights add up to 1.00; raising one without lowering another
// changes that sum.
constexpr double kWeightChanges = 0.26;
constexpr double kWeightConflicts = 0.13;
constexpr double kWeightAuthors = 0.13;
constexpr double kWeightComplexity = 0.08;
constexpr double kWeightRecency = 0.12;

using Arg = std::variant<std::string_view, uint64_t, double>;

// Fills "{}" (text or integer), "{:.0}" and "{:.1}" (numbers) from left to right.
std::string fill(std::string_view pattern, std::initializer_list<Arg> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  size_t pos = 0;
  while (pos < pattern.size()) {
    // Only the pattern is scanned, never the text put in, so a path or a name that contains a
    // brace is copied as it is. The pattern itself cannot hold a literal '{', since each one opens
    // a placeholder.
    size_t open = pattern.find('{', pos);
    if (open == std::string_view::npos) {
      out.append(pattern.substr(pos));
      break;
    }
    out.append(pattern.substr(pos, open - pos));
    // Each '{' needs its '}': with close at npos, pos would wrap round to 0 and the pattern would
    // start again.
    size_t close = pattern.find('}', open);
    std::string_view spec = pattern.substr(open + 1, close - open - 1);
    // Nothing checks the number of arguments, so a pattern must not have more placeholders than
    // the call passes.
    const Arg& arg = *next++;
    if (spec.empty()) {
      if (auto* text = std::get_if<std::string_view>(&arg)) {
        out.append(*text);
      } else {
        // std::get throws std::bad_variant_access when the argument is a double. Counts are
        // therefore passed as uint64_t for "{}", and values for "{:.0}" or "{:.1}" as double.
        out.append(std::to_string(std::get<uint64_t>(arg)));
      }
    } else {
      // Any spec but ":.1" is printed without decimals, so a new precision needs a case here.
      out.append(format_fixed(std::get<double>(arg), spec == ":.1" ? 1 : 0));
    }
    pos = close + 1;
  }
  return out;
}

std::string_view file_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Whether one path is the other's C-family header and the other its implementation: the same
// name before the extension, one extension a header's and the other a source file's.
bool is_header_and_implementation(std::string_view a, std::string_view b) {
  static constexpr std::string_view kHeaders[] = {"h", "hh", "hpp", "hxx"};
  static constexpr std::string_view kSources[] = {"c", "cc", "cpp", "cxx", "m", "mm"};
  // Gives name and extension as views into the path. The folder is dropped, so `include/foo.h` and
  // `src/foo.cpp` count as a pair.
  const auto split = [](std::string_view path) {
    const std::string_view name = file_name(path);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::pair<std::string_view, std::string_view>{name, {}}
                                         : std::pair<std::string_view, std::string_view>{
                                               name.substr(0, dot), name.substr(dot + 1)};
  };
  const auto in = [](std::string_view ext, const auto& list) {
    return std::find(std::begin(list), std::end(list), ext) != std::end(list);
  };
  const auto [stem_a, ext_a] = split(a);
  const auto [stem_b, ext_b] = split(b);
  // One extension must come from each list: `foo.h` with `foo.hpp` is no pair, and neither are two
  // files without an extension. Case matters here, as nothing is lower-cased.
  return stem_a == stem_b && ((in(ext_a, kHeaders) && in(ext_b, kSources)) ||
                              (in(ext_b, kHeaders) && in(ext_a, kSources)));
}

// The same conditions under which add_coverage_and_knowledge reports "coverage_none", apart from
// the file kind, which recommend_actions has checked before it calls this. Change both together,
// or the reason and the advice will contradict each other.
bool missing_test(const FileMetrics& f) {
  return f.changes >= 5 && !f.carries_own_tests && f.test_cochange < 0.1 && !f.has_dedicated_test;
}

}  // namespace

// Does not depend on the locale. The buffer holds the largest double, which has 309 digits before
// the point, with room for a sign and the few decimals used here. An exact tie goes to the even
// digit, so 12.5 without decimals gives "12".
std::string format_fixed(double value, int decimals) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

namespace {

// The reasons of one file in the order the table of reasons gives them; each row adds at most
// one, and rows of one letter exclude each other.
using Reasons = std::vector<Reason>;

// An impact of 0 marks a reason that has no share in the score; arrange uses that to place it.
void add(Reasons& found, std::string_view kind, std::string text, double impact) {
  found.push_back(Reason{std::string(kind), std::move(text), impact});
}

// Rows A1 and A2: test coverage and concentrated knowledge, for a code file changed often that
// does not carry its own tests.
void add_coverage_and_knowledge(const FileMetrics& f, Reasons& found) {
  // This guard covers the ownership part below as well: a file with fewer than 5 changes gets
  // neither kind of reason.
  if (f.changes < 5 || f.kind != FileKind::code || f.carries_own_tests) return;
  // A low rate with a dedicated test falls through to "coverage_weak": a test_cochange of 0.05 is
  // reported as 5% there. From 0.3 up to 0.5 no coverage reason is given at all.
  if (f.test_cochange < 0.1 && !f.has_dedicated_test) {
    add(found, "coverage_none",
        fill("Nothing tests this: no test file names it, and only {} of {} changes touched a "
             "test at all",
             {uint64_t{f.tested_changes}, uint64_t{f.changes}}),
        0.0);
  } else if (f.test_cochange < 0.3) {
    add(found, "coverage_weak",
        fill("Tests rarely follow: {} of {} changes came with a test change ({:.0}%)",
             {uint64_t{f.tested_changes}, uint64_t{f.changes}, f.test_cochange * 100}),
        0.0);
  } else if (f.test_cochange >= 0.5) {
    add(found, "coverage_good",
        fill("Changed with its tests {:.0}% of the time \xE2\x80\x94 safer to touch than the "
             "score alone suggests",
             {f.test_cochange * 100}),
        0.0);
  }
  if (!f.ownership) return;
  const report::Ownership& o = *f.ownership;
  // Months are counted as 30 days, so the smallest figure this sentence can show is 6.
  if (o.silent_days >= 180) {
    add(found, "knowledge_risk",
        fill("{:.0}% of this file is {}'s work, and their last commit to the project was "
             "{:.0} months ago",
             {o.share * 100, std::string_view(o.owner), o.silent_days / 30}),
        0.0);
  } else {
    add(found, "knowledge_concentrated",
        fill("Effectively one person's file: {:.0}% of changes are {}'s",
             {o.share * 100, std::string_view(o.owner)}),
        0.0);
  }
}

// Row B: where the change rate is heading.
void add_trend(const FileMetrics& f, double window_days, Reasons& found) {
  // A stable trend adds nothing. The ratio is shown in two ways: as a factor when rising (2.5
  // reads as 2.5×) and as a percentage when cooling (0.4 reads as 40%).
  if (f.trend == Trend::rising && f.changes >= 5) {
    add(found, "trend_rising",
        fill("Getting worse: {:.1}\xC3\x97 more changes per period in the last {:.0} days than "
             "before",
             {f.trend_ratio, window_days}),
        0.0);
  } else if (f.trend == Trend::cooling && f.changes >= 10) {
    add(found, "trend_cooling",
        fill("Settling down: change rate has dropped to {:.0}% of what it used to be",
             {f.trend_ratio * 100}),
        0.0);
  } else if (f.trend == Trend::dormant && f.changes >= 10) {
    add(found, "trend_dormant",
        fill("Untouched for the last {:.0} days \xE2\x80\x94 a historical hotspot, not a current "
             "one",
             {window_days}),
        0.0);
  }
}

// Rows C to G: fixes, changes, conflicts, authors and the strongest coupling. Each sentence
// must hold for the file: "well above average" needs at least twice the mean number of changes
// (10 changes were below the mean in most repositories), "collide regularly" more than one
// conflict, and "nobody really owns it" a file without an owner.
void add_history_reasons(const FileMetrics& f, double mean_changes, Reasons& found) {
  // The impact is the file's factor times the weight of that factor: a bugfix_pressure of 0.5
  // gives 0.5 * 0.28 = 0.14. The other scored rows are worked out in the same way.
  if (f.bugfixes >= 3) {
    add(found, "bugfix_pressure",
        fill("{} of {} changes were fixes ({:.0}%)",
             {uint64_t{f.bugfixes}, uint64_t{f.changes}, f.bugfix_ratio * 100}),
        f.factors.bugfix_pressure * kWeightBugfix);
  }
  // The fixed floor matters in quiet repositories: with a mean of 3 changes a file needs 10, not
  // 6, while with a mean of 8 it needs 16.
  if (f.changes >= 10 && f.changes >= 2 * mean_changes) {
    add(found, "change_frequency",
        fill("{} changes \xE2\x80\x94 well above average for this repository",
             {uint64_t{f.changes}}),
        f.factors.change_frequency * kWeightChanges);
  }
  if (f.conflicts >= 2) {
    add(found, "conflicts",
        fill("{} real merge conflicts in its history \xE2\x80\x94 changes collide regularly",
             {uint64_t{f.conflicts}}),
        f.factors.conflict_rate * kWeightConflicts);
  }
  if (f.authors >= 4 && !f.ownership) {
    add(found, "author_spread",
        fill("{} different developers change this file \xE2\x80\x94 nobody really owns it",
             {uint64_t{f.authors}}),
        f.factors.author_spread * kWeightAuthors);
  }
  // Only the front entry is looked at, so the list has to arrive with its strongest coupling
  // first. Coupling has no weight in the score, hence the impact of 0.
  if (!f.couplings.empty() && f.couplings.front().strength >= 0.3) {
    const report::Coupling& c0 = f.couplings.front();
    add(found, "coupling",
        fill("Changes together with {} {:.0}% of the time ({}\xC3\x97) \xE2\x80\x94 the two "
             "depend on each other",
             {std::string_view(c0.path), c0.strength * 100, uint64_t{c0.together}}),
        0.0);
  }
}

// Row H: the worst function when it is large enough; without one, deep nesting or sheer size.
void add_complexity(const FileMetrics& f, Reasons& found) {
  const double impact = f.factors.complexity * kWeightComplexity;
  // A known worst function shuts out the other two branches even when it is too small to report,
  // so a file of 900 lines whose worst function has 3 decisions and 20 lines gets no reason here.
  if (f.worst_function) {
    const report::WorstFunction& w = *f.worst_function;
    if (w.decisions > 7 || w.lines >= 120) {
      add(found, "complexity",
          fill("The function {} is {} lines with {} branch points \xE2\x80\x94 hard to change "
               "safely",
               {std::string_view(w.name), uint64_t{w.lines}, uint64_t{w.decisions}}),
          impact);
    }
  } else if (f.max_nesting >= 6) {
    add(found, "complexity",
        fill("Nesting reaches {} levels deep \xE2\x80\x94 high cognitive load",
             {uint64_t{f.max_nesting}}),
        impact);
  } else if (f.lines >= 500) {
    // Has a kind of its own but carries the complexity impact, so it is ranked among the scored
    // reasons like the two above.
    add(found, "size",
        fill("{} lines \xE2\x80\x94 large enough that any change risks side effects",
             {uint64_t{f.lines}}),
        impact);
  }
}

// Row I: many changes in the last 90 days.
void add_recency(const FileMetrics& f, Reasons& found) {
  if (f.recent_changes < 5) return;
  add(found, "recency",
      fill("{} changes in the last 90 days alone \xE2\x80\x94 actively in flux",
           {uint64_t{f.recent_changes}}),
      f.factors.recency * kWeightRecency);
}

// Trend reasons first, then coverage and knowledge, then the scored ones by impact (a stable
// sort: equal impacts keep the table order), then the rest.
Reasons arrange(Reasons found) {
  // Impact is tested before the kind, so a scored reason whose factor came out as 0 ends up in
  // `rest`, next to the coupling. Within the three unsorted groups the reasons keep the order in
  // which they were found.
  Reasons trend, people, scored, rest;
  for (Reason& r : found) {
    if (r.impact > 0) {
      scored.push_back(std::move(r));
    } else if (starts_with(r.kind, "trend_")) {
      trend.push_back(std::move(r));
    } else if (starts_with(r.kind, "coverage_") || starts_with(r.kind, "knowledge_")) {
      people.push_back(std::move(r));
    } else {
      rest.push_back(std::move(r));
    }
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Reason& a, const Reason& b) { return a.impact > b.impact; });
  Reasons out;
  // Moving the elements out has left the vector's own length unchanged, so found.size() is still
  // the full count.
  out.reserve(found.size());
  // The groups are listed by pointer because an initializer list of vectors would hold copies, and
  // its const elements could not be moved from.
  for (Reasons* group : {&trend, &people, &scored, &rest}) {
    for (Reason& r : *group) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

// The calls follow the order of the table, and arrange relies on that: two scored reasons of equal
// impact come out in the order they were added here.
std::vector<Reason> explain_risk(const FileMetrics& f, double window_days, double mean_changes) {
  Reasons found;
  add_coverage_and_knowledge(f, found);
  add_trend(f, window_days, found);
  add_history_reasons(f, mean_changes, found);
  add_complexity(f, found);
  add_recency(f, found);
  return arrange(std::move(found));
}

std::vector<std::string> recommend_actions(const FileMetrics& f) {
  // Files that are not code leave here with a single sentence, so everything below may assume code
  // and missing_test need not look at the kind.
  if (f.kind != FileKind::code) {
    if (f.conflicts >= 3) {
      return {
          fill("{} merge conflicts in a file that is touched on every release. A "
               "machine-readable format or a generator (changesets, conventional-changelog) "
               "removes these conflicts entirely.",
               {uint64_t{f.conflicts}})};
    }
    return {"Expected change rate for this type of file \xE2\x80\x94 no action needed."};
  }

  const std::string_view name = file_name(f.path);
  std::vector<std::string> out;
  // These lines set the urgency and are not actions, so the count of actions starts after them. A
  // stable trend adds no line.
  switch (f.trend) {
    case Trend::rising:
      out.emplace_back("Act on this one first: it is getting worse, not settling.");
      break;
    case Trend::cooling:
      out.emplace_back("Lower priority: activity here is winding down on its own.");
      break;
    case Trend::dormant:
      out.emplace_back(
          "Not urgent: this file has not been touched recently. The score reflects its past "
          "\xE2\x80\x94 clean it up when you next work in it, not before.");
      break;
    case Trend::stable:
      break;
  }
  const size_t first_action = out.size();

  // Kept because it also silences the advice to strengthen the tests further down: a file that is
  // told to get its first test is not told to improve them too.
  const bool no_test = missing_test(f);
  if (no_test) {
    out.push_back(
        fill("Write a test before you change {}: {} changes, {} of them repairs, and no test file "
             "names this module. Cover the behaviour first \xE2\x80\x94 every fix below is a guess "
             "until something can catch the next regression.",
             {name, uint64_t{f.changes}, uint64_t{f.bugfixes}}));
  }
  // Stricter than the "complexity" reason, which starts at 8 decisions or 120 lines: a function
  // with 9 decisions and 130 lines is explained as a risk but not named here as the place to
  // start. The test of worst_function comes first, as the later operands dereference it.
  const bool big_function = f.worst_function && f.changes >= 15 &&
                            (f.worst_function->decisions > 9 || f.worst_function->lines >= 150);
  if (big_function) {
    const report::WorstFunction& w = *f.worst_function;
    out.push_back(fill(
        "Start with {}(): {} lines and {} branch points in a file that changed {} "
        "times. Extracting or flattening it is where a refactor pays off first.",
        {std::string_view(w.name), uint64_t{w.lines}, uint64_t{w.decisions}, uint64_t{f.changes}}));
  } else if (f.changes >= 15 && f.lines >= 400) {
    // Reached only when no function stands out, so the user is pointed either to one function or
    // to the file as a whole, never to both.
    out.push_back(
        fill("Check whether {} holds more than one job: {} lines across {} changes is "
             "where files start hiding a second responsibility. Run the structure "
             "analysis to see whether its parts change independently.",
             {name, uint64_t{f.lines}, uint64_t{f.changes}}));
  }
  // The upper limit of 0.5 meets the point where "coverage_good" begins, so a file praised for its
  // tests is not asked here to strengthen them.
  if (!no_test && f.bugfix_ratio >= 0.3 && f.bugfixes >= 5 && !f.carries_own_tests &&
      f.test_cochange < 0.5) {
    out.push_back(
        fill("Strengthen the tests here: {:.0}% of all changes were repairs, yet only "
             "{} of {} changes came with a test change \xE2\x80\x94 bugs are "
             "apparently found in production first.",
             {f.bugfix_ratio * 100, uint64_t{f.tested_changes}, uint64_t{f.changes}}));
  }
  // A file's own header (or implementation) is the shared interface already: the strongest
  // coupling to any other file is the one to loosen.
  const auto partner = std::find_if(
      f.couplings.begin(), f.couplings.end(),
      [&f](const report::Coupling& c) { return !is_header_and_implementation(f.path, c.path); });
  // Only the first partner that is not the file's own header or implementation is tried. If
  // `src/a.cpp` is coupled to `src/a.h` at 0.9 and then to `src/b.cpp` at 0.5 with 7 shared
  // changes, the advice names `src/b.cpp`, although the coupling reason names `src/a.h`. When
  // every partner is skipped, or there is none, partner is end() and must not be dereferenced.
  if (partner != f.couplings.end() && partner->strength >= 0.4 && partner->together >= 5) {
    const report::Coupling& c0 = *partner;
    out.push_back(
        fill("Decouple from {}: the two files change together {}\xC3\x97 \xE2\x80\x94 a "
             "shared interface or a common module would break that chain.",
             {std::string_view(c0.path), uint64_t{c0.together}}));
  }
  if (f.conflicts >= 3) {
    out.push_back(
        fill("{} merge conflicts: either split the file so teams work in separate "
             "places, or keep feature branches shorter.",
             {uint64_t{f.conflicts}}));
  }
  // "No clear owner" is untrue of a file that has one.
  if (f.authors >= 6 && f.changes >= 20 && !f.ownership) {
    out.push_back(
        fill("Clarify ownership: {} developers change this file with no clear owner. A "
             "code owner reduces contradictory changes.",
             {uint64_t{f.authors}}));
  }
  // Uses the 180 days of "knowledge_risk" but not the conditions that guard that reason, so this
  // advice can also appear for a file with fewer than 5 changes or one that carries its own tests.
  if (f.ownership && f.ownership->silent_days >= 180) {
    const report::Ownership& o = *f.ownership;
    out.push_back(
        fill("Spread the knowledge: {:.0}% of {} is {}'s work and they last committed "
             "{:.0} months ago. Have someone else make the next change here, while the "
             "file is still merely difficult rather than unexplained.",
             {o.share * 100, name, std::string_view(o.owner), o.silent_days / 30}));
  }
  // Compares with the count taken after the trend line, so a file that got only that line still
  // receives this fallback.
  if (out.size() == first_action) {
    out.emplace_back("Watch it: unusual change rate, but no single clear cause.");
  }
  return out;
}

}  // namespace quarn::analyzer
