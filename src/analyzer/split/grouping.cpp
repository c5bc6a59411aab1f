/*
 * Turns the change history of a file into a verdict on whether it should be split. Each recorded
 * commit arrives as a list of unit names; these become per-unit sets of commit indices, and units
 * that changed often enough are clustered by how far their sets overlap. Each cluster becomes a
 * group with a label, a suggested file and an isolation figure, and the share of commits that
 * stayed inside one listed group picks the verdict and its text. The commit sets must stay
 * ascending and free of duplicates all the way, because overlaps and unions are computed by
 * walking sorted input.
 */
#include "analyzer/split/grouping.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "analyzer/reasons.h"
#include "analyzer/split/grouping_names.h"
#include "common/unicode.h"

namespace quarn::analyzer {
namespace {

using report::SplitVerdict;
using report::StructureReport;
using report::StructureUnit;
using report::UnitGroup;

// Ascending indices of the recorded commits that touched a unit or a group.
using CommitSet = std::vector<uint32_t>;
using UnitCommits = std::map<std::string, CommitSet, std::less<>>;

// Counts all recorded commits, also those that touched only units HEAD no longer has.
constexpr std::size_t kMinCommits = 10;
constexpr std::size_t kMinUnitChanges = 3;  // a unit changed less often does not move
// The bound is inclusive. Two units with 5 commits each merge when they share 2 (2 / 8 = 0.25),
// but not when they share 1 (1 / 9 = 0.11).
constexpr double kMergeSimilarity = 0.18;
constexpr uint32_t kMaxLoneUnitChanges = 5;  // a one-unit group needs more to be listed
constexpr std::size_t kMaxListedGroups = 5;
// From this value up the verdict is split, below the next one it is keep, and the range between
// them is reported as mixed.
constexpr double kSplitIndependence = 0.65;
constexpr double kKeepIndependence = 0.4;

constexpr std::string_view kOneResponsibility =
    "Everything that changes repeatedly in this file changes together. It is one "
    "responsibility, whatever its size.";
constexpr std::string_view kLeaveWhole =
    "Leave the file whole. If it is hard to work in, the problem is its size or its tests, not "
    "its boundaries.";

std::string count_text(uint64_t n) { return std::to_string(n); }

// "{:.0}" of a fraction shown as a percentage: halves go to the even integer.
std::string percent_text(double fraction) { return format_fixed(fraction * 100, 0); }

// Walks both sets in step, so each must be ascending: {1, 4, 7} and {4, 7, 9} share 2.
std::size_t shared_count(const CommitSet& a, const CommitSet& b) {
  std::size_t shared = 0;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++shared;
      ++i;
      ++j;
    }
  }
  return shared;
}

double jaccard(const CommitSet& a, const CommitSet& b) {
  const std::size_t shared = shared_count(a, b);
  // Besides saving work, this return keeps two empty sets from dividing zero by zero.
  if (shared == 0) return 0.0;
  return static_cast<double>(shared) / static_cast<double>(a.size() + b.size() - shared);
}

// A commit that touched several of the sets counts once in the result; no sets give an empty one.
CommitSet union_of(const std::vector<const CommitSet*>& sets) {
  CommitSet out;
  for (const CommitSet* set : sets) {
    CommitSet merged;
    merged.reserve(out.size() + set->size());
    std::set_union(out.begin(), out.end(), set->begin(), set->end(), std::back_inserter(merged));
    out.swap(merged);
  }
  return out;
}

// The outer loop runs over the commit indices in order, which is what makes every set ascending. A
// name listed twice in one commit would enter its index twice, so the names of a commit must be
// distinct.
UnitCommits unit_commit_sets(const std::vector<TouchedUnits>& commits, const HeadUnits& head) {
  UnitCommits sets;
  for (std::size_t index = 0; index < commits.size(); ++index) {
    for (const std::string& name : commits[index]) {
      // History counts only under a name HEAD still has: the commits made under a unit's former
      // name are not carried over to the new one.
      if (name == kFileHeaderEntity || !head.lines.contains(name)) continue;
      auto found = sets.find(name);
      if (found == sets.end()) found = sets.emplace(name, CommitSet{}).first;
      found->second.push_back(static_cast<uint32_t>(index));
    }
  }
  return sets;
}

// Average-linkage clustering over positions into a list of units. The similarity of two groups
// is the mean Jaccard index over their unit pairs, summed in a fixed order (units of the earlier
// group outside, of the later one inside). Each pass merges the first pair in list order with the
// highest similarity and recomputes only the similarities of the group that grew, so the values
// and the choices are exactly those of recomputing and comparing every pair on every pass. A
// group keeps the slot of its first unit, and the slots of merged-away groups are skipped rather
// than erased: a pass costs the grown group's sums and the rows whose best pair it touched, not a
// walk over every pair (4,000 moving functions took 20 s that way, against 4 s).
class AverageLinkage {
 public:
  explicit AverageLinkage(const std::vector<const CommitSet*>& units)
      : n_(units.size()),
        table_(n_ * n_, 0.0),
        groups_(n_),
        alive_(n_, 1),
        best_of_(n_, n_),
        best_value_(n_, -1.0) {
    for (std::size_t u = 0; u < n_; ++u) {
      groups_[u] = {u};
      for (std::size_t v = u + 1; v < n_; ++v) {
        // Each unit starts as a group of its own, so both halves of the table begin with the same
        // value. Later merges rewrite only the upper half.
        const double j = jaccard(*units[u], *units[v]);
        table_[v * n_ + u] = j;
        table_[u * n_ + v] = j;
      }
    }
    // Needs the whole table filled, since each row is searched across all later slots.
    for (std::size_t a = 0; a < n_; ++a) find_best(a);
  }

  // The slot whose best partner is the most similar of all (the first on a tie), or none.
  std::optional<std::size_t> closest(double& similarity) const {
    std::optional<std::size_t> found;
    similarity = -1.0;
    for (std::size_t a = 0; a < n_; ++a) {
      // The last living slot has no later partner; its best_of_ is n_ and it is passed over. Once
      // a single group is left, nothing is found.
      if (alive_[a] && best_of_[a] < n_ && best_value_[a] > similarity) {
        similarity = best_value_[a];
        found = a;
      }
    }
    return found;
  }

  // Merges slot `a`'s best partner into it.
  void merge_best(std::size_t a) {
    // A best partner is a later slot, so b > a and the merged group stays in the earlier one. The
    // caller must pass a slot that has a partner, as closest() returns.
    const std::size_t b = best_of_[a];
    std::vector<std::size_t>& grown = groups_[a];
    grown.insert(grown.end(), groups_[b].begin(), groups_[b].end());
    groups_[b].clear();
    alive_[b] = 0;
    // The means are summed afresh from the unit values rather than updated from the old means,
    // with the earlier slot as first argument, so rounding does not depend on the path of merges.
    for (std::size_t other = 0; other < n_; ++other) {
      if (!alive_[other] || other == a) continue;
      if (other < a) table_[other * n_ + a] = mean_similarity(groups_[other], grown);
      if (other > a) table_[a * n_ + other] = mean_similarity(grown, groups_[other]);
    }
    find_best(a);
    // Rows from b onward look only at slots after b, so neither a nor b can be their partner. A
    // row that pointed at a or b needs a full search, because its best value may have dropped or
    // gone.
    for (std::size_t other = 0; other < b; ++other) {
      if (!alive_[other] || other == a) continue;
      if (best_of_[other] == a || best_of_[other] == b) {
        find_best(other);
      } else if (other < a) {
        keep_if_better(other, a);  // only the grown group's value changed in this row
      }
    }
  }

  // Moves the groups out, so the object is spent afterwards. Groups come in slot order, but units
  // within one stand in merge order: slot 0 taking 3 and then 1 gives 0, 3, 1.
  std::vector<std::vector<std::size_t>> groups() && {
    std::vector<std::vector<std::size_t>> kept;
    for (std::size_t a = 0; a < n_; ++a) {
      if (alive_[a]) kept.push_back(std::move(groups_[a]));
    }
    return kept;
  }

 private:
  // One table for both kinds of similarity: below the diagonal the units' ([v][u] for u < v),
  // above it the groups' ([a][b] for slots a < b).
  double unit_similarity(std::size_t u, std::size_t v) const {
    // Accepts the units in either order and reads only the lower half, which merges leave
    // untouched.
    return u < v ? table_[v * n_ + u] : table_[u * n_ + v];
  }

  double mean_similarity(const std::vector<std::size_t>& a,
                         const std::vector<std::size_t>& b) const {
    double sum = 0.0;
    for (std::size_t u : a) {
      for (std::size_t v : b) sum += unit_similarity(u, v);
    }
    // Living groups hold at least one unit, so the divisor is not zero. A pair of units at 0.5 and
    // 0.1 to a third gives 0.3.
    return sum / static_cast<double>(a.size() * b.size());
  }

  // For slot `a`, the first later slot with its highest similarity (n: none).
  void find_best(std::size_t a) {
    best_of_[a] = n_;
    // Lies below every real similarity, so even a partner at 0.0 is taken.
    best_value_[a] = -1.0;
    for (std::size_t b = a + 1; b < n_; ++b) keep_if_better(a, b);
  }

  void keep_if_better(std::size_t a, std::size_t b) {
    if (!alive_[b]) return;
    const double value = table_[a * n_ + b];
    // The second condition matters when merge_best offers slot a to a row whose best is a later
    // slot of equal value: the lower slot must win, as in a full search.
    if (value > best_value_[a] || (value == best_value_[a] && b < best_of_[a])) {
      best_value_[a] = value;
      best_of_[a] = b;
    }
  }

  // Stays the first member, because the initialisers of the others read it.
  std::size_t n_;
  std::vector<double> table_;
  std::vector<std::vector<std::size_t>> groups_;
  std::vector<char> alive_;
  std::vector<std::size_t> best_of_;
  std::vector<double> best_value_;
};

std::vector<std::vector<std::size_t>> cluster(const std::vector<const CommitSet*>& units) {
  AverageLinkage linkage(units);
  double similarity = 0.0;
  // Every merge removes one slot, so the loop ends at the latest when one group is left.
  for (auto a = linkage.closest(similarity); a && similarity >= kMergeSimilarity;
       a = linkage.closest(similarity)) {
    linkage.merge_best(*a);
  }
  return std::move(linkage).groups();
}

// The commit set stays beside the reported group because isolation and independence are computed
// from it after all groups are built.
struct BuiltGroup {
  UnitGroup group;
  CommitSet commits;
};

// The names must not be empty, and each needs an entry in the sets: the lookup is dereferenced
// unchecked and the front unit is read below.
BuiltGroup build_unit_group(const std::vector<std::string>& names, const UnitCommits& sets,
                            const HeadUnits& head, std::string_view path) {
  BuiltGroup built;
  UnitGroup& group = built.group;
  std::vector<const CommitSet*> member_sets;
  for (const std::string& name : names) {
    const CommitSet& set = sets.find(name)->second;
    member_sets.push_back(&set);
    const auto lines = head.lines.find(name);
    const uint32_t unit_lines = lines == head.lines.end() ? 0 : lines->second;
    group.entities.push_back(StructureUnit{name, static_cast<uint32_t>(set.size()), unit_lines});
    group.lines += unit_lines;
  }
  // Units with equal counts keep the order of the names.
  std::stable_sort(
      group.entities.begin(), group.entities.end(),
      [](const StructureUnit& a, const StructureUnit& b) { return a.changes > b.changes; });
  built.commits = union_of(member_sets);
  // Counts distinct commits, not the sum over units: units with 4 and 3 changes that share 2 give
  // 5.
  group.changes = static_cast<uint32_t>(built.commits.size());

  // Must follow the sort, which puts the most changed unit in front.
  const std::string& lead = group.entities.front().name;
  const std::optional<std::string> shared = shared_word(names);
  group.label = shared ? *shared : lead;
  std::string stem;
  // The file stem comes from the word the names share, else from the first word of the lead unit,
  // else from its whole name in lower case.
  if (shared) {
    stem = *shared;
  } else if (std::vector<std::string> words = name_words(lead); !words.empty()) {
    stem = std::move(words.front());
  } else {
    stem = to_lower(lead);
  }
  group.suggested_file = suggested_file_path(path, stem);
  return built;
}

// For every recorded commit, how many of `groups` touched it.
std::vector<uint32_t> touch_counts(std::size_t commits, const std::vector<BuiltGroup>& groups,
                                   const std::vector<std::size_t>& which) {
  std::vector<uint32_t> counts(commits, 0);
  for (std::size_t g : which) {
    // A group holds each index once, so it adds at most one per commit.
    for (uint32_t index : groups[g].commits) ++counts[index];
  }
  return counts;
}

StructureReport too_little(StructureReport report, std::string summary) {
  report.summary = std::move(summary);
  return report;
}

}  // namespace

HeadUnits head_units_of(const std::vector<Entity>& units) {
  HeadUnits head;
  head.count = static_cast<uint32_t>(units.size());
  for (const Entity& unit : units) {
    head.lines.insert_or_assign(unit.name, std::max<uint32_t>(unit.last - unit.first + 1, 1));
  }
  return head;
}

std::optional<std::string> extract_action_text(const UnitGroup& group) {
  if (!group.suggested_file) return std::nullopt;
  return "Extract " + name_list_text(group.entities) + " into " + *group.suggested_file +
         " \u2014 " + count_text(group.changes) + " changes, " + count_text(group.lines) +
         " lines, " + percent_text(group.isolation) + "% of them independent of the rest.";
}

StructureReport group_units(std::string_view path, const std::vector<TouchedUnits>& commits,
                            const HeadUnits& head) {
  StructureReport report;
  report.path = std::string(path);
  report.commits_analyzed = static_cast<uint32_t>(commits.size());
  report.entities_tracked = head.count;
  report.verdict = SplitVerdict::inconclusive;

  const UnitCommits sets = unit_commit_sets(commits, head);
  std::vector<const std::string*> moving_names;
  std::vector<const CommitSet*> moving_sets;
  // The map yields names in ascending order, which fixes the unit positions and with them how ties
  // fall. The pointers taken here refer into the map, so it must outlive the clustering.
  for (const auto& [name, set] : sets) {
    if (set.size() < kMinUnitChanges) continue;
    moving_names.push_back(&name);
    moving_sets.push_back(&set);
  }

  if (commits.size() < kMinCommits) {
    return too_little(std::move(report), "Only " + count_text(commits.size()) +
                                             " commits touched this file \u2014 too little "
                                             "history to tell responsibilities apart.");
  }
  if (moving_names.size() < 2) {
    return too_little(std::move(report), "Of " + count_text(head.count) + " units in this file, " +
                                             count_text(moving_names.size()) +
                                             " changed at least " + count_text(kMinUnitChanges) +
                                             " times. That is not enough separate moving parts "
                                             "to compare.");
  }

  std::vector<BuiltGroup> groups;
  for (const std::vector<std::size_t>& members : cluster(moving_sets)) {
    std::vector<std::string> names;
    names.reserve(members.size());
    // Clusters hold positions in the list of moving units, which are turned back into names here.
    for (std::size_t u : members) names.push_back(*moving_names[u]);
    groups.push_back(build_unit_group(names, sets, head, path));
  }

  std::vector<std::size_t> all(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) all[g] = g;
  // Counts over every cluster, also those not listed later, so isolation is measured against all
  // moving units. A group with 8 commits, 6 of which touched no other cluster, gets 0.75.
  const std::vector<uint32_t> touched_by_all = touch_counts(commits.size(), groups, all);
  for (BuiltGroup& built : groups) {
    std::size_t alone = 0;
    for (uint32_t index : built.commits) alone += touched_by_all[index] == 1 ? 1 : 0;
    built.group.isolation = built.commits.empty() ? 0.0
                                                  : static_cast<double>(alone) /
                                                        static_cast<double>(built.commits.size());
  }

  std::vector<std::size_t> listed;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const UnitGroup& group = groups[g].group;
    // A lone unit with 5 changes is left out and one with 6 is listed; two units that moved
    // together are listed at any count.
    if (group.entities.size() > 1 || group.changes > kMaxLoneUnitChanges) listed.push_back(g);
  }
  std::stable_sort(listed.begin(), listed.end(), [&](std::size_t a, std::size_t b) {
    return groups[a].group.changes > groups[b].group.changes;
  });
  // Must come after the sort, so that the groups with the most changes remain.
  if (listed.size() > kMaxListedGroups) listed.resize(kMaxListedGroups);
  for (std::size_t g : listed) report.groups.push_back(groups[g].group);

  if (listed.size() < 2) {
    report.summary = std::string(kOneResponsibility);
    return report;
  }

  uint32_t touching = 0;
  uint32_t single = 0;
  // Only listed groups count here, and commits that touched none of them stay out of the divisor.
  // Of 20 commits, 16 touching a listed group and 12 of those just one, independence is 12 / 16 =
  // 0.75, a split.
  for (uint32_t count : touch_counts(commits.size(), groups, listed)) {
    touching += count >= 1 ? 1 : 0;
    single += count == 1 ? 1 : 0;
  }
  report.independence =
      touching == 0 ? 0.0 : static_cast<double>(single) / static_cast<double>(touching);
  // The shown percentage rounds halves away from zero, unlike the other placeholders.
  const std::string percent =
      count_text(static_cast<uint64_t>(std::round(report.independence * 100)));

  if (report.independence >= kSplitIndependence) {
    report.verdict = SplitVerdict::split;
    report.summary = count_text(report.groups.size()) + " independent groups: " + percent +
                     "% of changes touched only one of them. This file holds " +
                     count_text(report.groups.size()) + " jobs that do not move together.";
    for (const UnitGroup& group : report.groups) {
      // A group without a suggested file yields no action, so there can be fewer actions than
      // groups.
      if (std::optional<std::string> action = extract_action_text(group)) {
        report.actions.push_back(std::move(*action));
      }
    }
  } else if (report.independence < kKeepIndependence) {
    report.verdict = SplitVerdict::keep;
    report.summary = "Do not split: only " + percent +
                     "% of changes stayed inside one group. Separating these would force most "
                     "edits to span two files.";
    report.actions.emplace_back(kLeaveWhole);
  } else {
    report.summary = "Mixed: " + percent +
                     "% of changes stayed inside one group. There is some separation, but not "
                     "enough to justify the churn of a split.";
    const UnitGroup* most_isolated = &report.groups.front();
    for (const UnitGroup& group : report.groups) {
      // The groups are sorted by changes and the comparison is strict, so on equal isolation the
      // more often changed group is kept.
      if (group.isolation > most_isolated->isolation) most_isolated = &group;
    }
    if (most_isolated->suggested_file) {
      report.actions.push_back(
          "If you split anything, start with " + name_list_text(most_isolated->entities) + " (" +
          *most_isolated->suggested_file + ") \u2014 it is the most self-contained group at " +
          percent_text(most_isolated->isolation) + "%.");
    }
  }
  return report;
}

}  // namespace quarn::analyzer
