#include "analyzer/collect/merge_base.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "analyzer/collect/library_heap.h"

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

bool CommitGraph::parse(Search& s, Node n) {
  if (commits_[n].parsed) return true;
  int64_t time = 0;
  std::vector<git_oid> parents;
  if (!loader_(commits_[n].id, time, parents)) return false;
  add(commits_[n].id, time, parents);
  s.fit(commits_.size());
  return true;
}

void CommitGraph::mark(Search& s, Node n, uint8_t flags) {
  if (s.flags[n] == 0) s.touched.push_back(n);
  s.flags[n] |= flags;
}

void CommitGraph::clear_marks(Search& s) {
  for (Node n : s.touched) s.flags[n] = 0;
  s.touched.clear();
}

void CommitGraph::insert_by_date(std::vector<Node>& list, Node n) const {
  // Before the first entry strictly older; after every entry of the same time.
  auto at = std::find_if(list.begin(), list.end(),
                         [&](Node p) { return commits_[p].time < commits_[n].time; });
  list.insert(at, n);
}

bool CommitGraph::paint_down_to_common(Search& s, Node one, const std::vector<Node>& twos,
                                       std::vector<Node>& result) {
  // A binary heap ordered by commit time, newest on top, operated exactly like the library's.
  // The library looks through the whole queue for an entry not yet stale before each step; a
  // count of those entries gives the same answer without the look.
  std::vector<Node> heap;
  size_t fresh = 0;  // queue entries whose commit is not stale
  auto cmp = [this](Node a, Node b) {
    const int64_t ta = commits_[a].time;
    const int64_t tb = commits_[b].time;
    return ta < tb ? 1 : ta > tb ? -1 : 0;
  };
  auto push = [&](Node item) {
    ++s.queued[item];
    if (!(s.flags[item] & kStale)) ++fresh;
    library_heap_push(heap, item, cmp);
  };
  auto pop = [&]() {
    const Node top = library_heap_pop(heap, cmp);
    --s.queued[top];
    if (!(s.flags[top] & kStale)) --fresh;
    return top;
  };
  auto mark_queued = [&](Node n, uint8_t flags) {
    if ((flags & kStale) && !(s.flags[n] & kStale)) fresh -= s.queued[n];
    mark(s, n, flags);
  };
  auto interesting = [&]() { return fresh > 0; };
  struct Unqueue {  // the queue's counts go with it, on every way out
    Search& s;
    std::vector<Node>& heap;
    ~Unqueue() {
      for (Node n : heap) s.queued[n] = 0;
    }
  } unqueue{s, heap};

  mark_queued(one, kParent1);
  push(one);
  for (Node two : twos) {
    if (!parse(s, two)) return false;
    mark_queued(two, kParent2);
    push(two);
  }
  while (interesting()) {
    const Node c = pop();
    uint8_t flags = s.flags[c] & (kParent1 | kParent2 | kStale);
    if (flags == (kParent1 | kParent2)) {
      if (!(s.flags[c] & kResult)) {
        mark_queued(c, kResult);
        result.insert(result.begin(), c);  // the library prepends
      }
      flags |= kStale;
    }
    for (size_t i = 0; i < commits_[c].parents.size(); ++i) {
      const Node p = commits_[c].parents[i];
      if ((s.flags[p] & flags) == flags) continue;
      if (!parse(s, p)) return false;
      mark_queued(p, flags);
      push(p);
    }
  }
  return true;
}

bool CommitGraph::remove_redundant(Search& s, std::vector<Node>& commits) {
  std::vector<bool> redundant(commits.size(), false);
  for (Node c : commits) {
    if (!parse(s, c)) return false;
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
    if (!paint_down_to_common(s, commits[i], work, common)) return false;
    if (s.flags[commits[i]] & kParent2) redundant[i] = true;
    for (size_t j = 0; j < work.size(); ++j) {
      if (s.flags[work[j]] & kParent1) redundant[filled_index[j]] = true;
    }
    clear_marks(s);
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
  search_.fit(commits_.size());
  return base_of(search_, one, two);
}

std::optional<git_oid> CommitGraph::base_of(Search& s, Node one, Node two) {
  if (one == two) return commits_[one].id;
  clear_marks(s);
  std::vector<Node> found;
  const bool painted = parse(s, one) && paint_down_to_common(s, one, {two}, found);
  if (!painted) {
    clear_marks(s);
    return std::nullopt;
  }
  std::vector<Node> result;
  for (Node c : found) {
    if (!(s.flags[c] & kStale)) insert_by_date(result, c);
  }
  clear_marks(s);
  if (result.size() > 1) {
    if (!remove_redundant(s, result)) {
      clear_marks(s);
      return std::nullopt;
    }
    std::vector<Node> ordered;
    for (Node c : result) insert_by_date(ordered, c);
    result = std::move(ordered);
  }
  if (result.empty()) return std::nullopt;
  return commits_[result.front()].id;
}

std::vector<std::optional<git_oid>> CommitGraph::merge_bases(
    const std::vector<std::pair<git_oid, git_oid>>& pairs, unsigned threads) {
  std::vector<std::optional<git_oid>> out(pairs.size());
  std::vector<std::pair<Node, Node>> nodes;
  nodes.reserve(pairs.size());
  for (const auto& [one, two] : pairs) nodes.emplace_back(node(one), node(two));
  // Searches only read the graph once it holds every commit they can reach: none is loaded.
  const bool closed =
      std::all_of(commits_.begin(), commits_.end(), [](const Commit& c) { return c.parsed; });
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  if (!closed || threads == 1 || pairs.size() < 64) {
    search_.fit(commits_.size());
    for (size_t i = 0; i < nodes.size(); ++i) out[i] = base_of(search_, nodes[i].first, nodes[i].second);
    return out;
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    Search s;
    s.fit(commits_.size());
    constexpr size_t kBatch = 16;
    for (;;) {
      const size_t start = next.fetch_add(kBatch);
      if (start >= nodes.size()) break;
      const size_t end = std::min(nodes.size(), start + kBatch);
      for (size_t i = start; i < end; ++i) out[i] = base_of(s, nodes[i].first, nodes[i].second);
    }
  };
  std::vector<std::thread> pool;
  threads = static_cast<unsigned>(std::min<size_t>(threads, (pairs.size() + 15) / 16));
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  return out;
}

}  // namespace quarn::analyzer
