#include "analyzer/collect/merge_base.h"

#include <algorithm>

namespace quarn::analyzer {
namespace {

constexpr uint8_t kParent1 = 1 << 0;
constexpr uint8_t kParent2 = 1 << 1;
constexpr uint8_t kResult = 1 << 2;
constexpr uint8_t kStale = 1 << 3;

}  // namespace

CommitGraph::Node CommitGraph::node(const git_oid& id) {
  auto [it, inserted] = index_.try_emplace(id, static_cast<Node>(commits_.size()));
  if (inserted) {
    commits_.emplace_back();
    commits_.back().id = id;
  }
  return it->second;
}

void CommitGraph::add(const git_oid& id, int64_t time, const std::vector<git_oid>& parents) {
  const Node n = node(id);
  if (commits_[n].parsed) return;
  std::vector<Node> ps;
  ps.reserve(parents.size());
  for (const git_oid& p : parents) ps.push_back(node(p));  // may move commits_
  Commit& c = commits_[n];
  c.time = time;
  c.parents = std::move(ps);
  c.parsed = true;
}

bool CommitGraph::parse(Node n) {
  if (commits_[n].parsed) return true;
  int64_t time = 0;
  std::vector<git_oid> parents;
  if (!loader_(commits_[n].id, time, parents)) return false;
  add(commits_[n].id, time, parents);
  return true;
}

void CommitGraph::mark(Node n, uint8_t flags) {
  if (commits_[n].flags == 0) touched_.push_back(n);
  commits_[n].flags |= flags;
}

void CommitGraph::clear_marks() {
  for (Node n : touched_) commits_[n].flags = 0;
  touched_.clear();
}

void CommitGraph::insert_by_date(std::vector<Node>& list, Node n) const {
  // Before the first entry strictly older; after every entry of the same time.
  auto at = std::find_if(list.begin(), list.end(),
                         [&](Node p) { return commits_[p].time < commits_[n].time; });
  list.insert(at, n);
}

bool CommitGraph::paint_down_to_common(Node one, const std::vector<Node>& twos,
                                       std::vector<Node>& result) {
  // A binary heap ordered by commit time, newest on top, operated exactly like the library's.
  std::vector<Node> heap;
  auto cmp = [this](Node a, Node b) {
    const int64_t ta = commits_[a].time;
    const int64_t tb = commits_[b].time;
    return ta < tb ? 1 : ta > tb ? -1 : 0;
  };
  auto push = [&](Node item) {
    heap.push_back(item);
    size_t el = heap.size() - 1;
    const Node kid = heap[el];
    while (el > 0) {
      const size_t parent_el = (el - 1) >> 1;
      const Node parent = heap[parent_el];
      if (cmp(parent, kid) <= 0) break;
      heap[el] = parent;
      el = parent_el;
    }
    heap[el] = kid;
  };
  auto pop = [&]() {
    const Node top = heap[0];
    if (heap.size() > 1) {
      heap[0] = heap.back();
      heap.pop_back();
      size_t el = 0;
      const Node parent = heap[0];
      for (;;) {
        size_t kid_el = 2 * el + 1;
        if (kid_el >= heap.size()) break;
        Node kid = heap[kid_el];
        if (kid_el + 1 < heap.size() && cmp(kid, heap[kid_el + 1]) > 0) {
          kid = heap[kid_el + 1];
          kid_el += 1;
        }
        if (cmp(parent, kid) <= 0) break;
        heap[el] = kid;
        el = kid_el;
      }
      heap[el] = parent;
    } else {
      heap.pop_back();
    }
    return top;
  };
  auto interesting = [&]() {
    return std::any_of(heap.begin(), heap.end(),
                       [&](Node n) { return !(commits_[n].flags & kStale); });
  };

  mark(one, kParent1);
  push(one);
  for (Node two : twos) {
    if (!parse(two)) return false;
    mark(two, kParent2);
    push(two);
  }
  while (interesting()) {
    const Node c = pop();
    uint8_t flags = commits_[c].flags & (kParent1 | kParent2 | kStale);
    if (flags == (kParent1 | kParent2)) {
      if (!(commits_[c].flags & kResult)) {
        mark(c, kResult);
        result.insert(result.begin(), c);  // the library prepends
      }
      flags |= kStale;
    }
    for (size_t i = 0; i < commits_[c].parents.size(); ++i) {
      const Node p = commits_[c].parents[i];
      if ((commits_[p].flags & flags) == flags) continue;
      if (!parse(p)) return false;
      mark(p, flags);
      push(p);
    }
  }
  return true;
}

bool CommitGraph::remove_redundant(std::vector<Node>& commits) {
  std::vector<bool> redundant(commits.size(), false);
  for (Node c : commits) {
    if (!parse(c)) return false;
  }
  for (size_t i = 0; i < commits.size(); ++i) {
    if (redundant[i]) continue;
    std::vector<Node> work;
    std::vector<size_t> filled_index;
    for (size_t j = 0; j < commits.size(); ++j) {
      if (i == j || redundant[j]) continue;
      filled_index.push_back(j);
      work.push_back(commits[j]);
    }
    std::vector<Node> common;
    if (!paint_down_to_common(commits[i], work, common)) return false;
    if (commits_[commits[i]].flags & kParent2) redundant[i] = true;
    for (size_t j = 0; j < work.size(); ++j) {
      if (commits_[work[j]].flags & kParent1) redundant[filled_index[j]] = true;
    }
    clear_marks();
  }
  std::vector<Node> kept;
  for (size_t i = 0; i < commits.size(); ++i) {
    if (!redundant[i]) kept.push_back(commits[i]);
  }
  commits = std::move(kept);
  return true;
}

std::optional<git_oid> CommitGraph::merge_base(const git_oid& one_id, const git_oid& two_id) {
  const Node two = node(two_id);
  const Node one = node(one_id);
  if (one == two) return one_id;
  clear_marks();
  std::vector<Node> found;
  const bool painted = parse(one) && paint_down_to_common(one, {two}, found);
  if (!painted) {
    clear_marks();
    return std::nullopt;
  }
  std::vector<Node> result;
  for (Node c : found) {
    if (!(commits_[c].flags & kStale)) insert_by_date(result, c);
  }
  clear_marks();
  if (result.size() > 1) {
    if (!remove_redundant(result)) {
      clear_marks();
      return std::nullopt;
    }
    std::vector<Node> ordered;
    for (Node c : result) insert_by_date(ordered, c);
    result = std::move(ordered);
  }
  if (result.empty()) return std::nullopt;
  return commits_[result.front()].id;
}

}  // namespace quarn::analyzer
