#include "analyzer/collect/merge_base.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

#include "analyzer/collect/commit_walk.h"
#include "analyzer/collect/library_heap.h"
#include "common/cores.h"

namespace quarn::analyzer {
namespace {

constexpr uint8_t kParent1 = 1 << 0;
constexpr uint8_t kParent2 = 1 << 1;
constexpr uint8_t kResult = 1 << 2;
constexpr uint8_t kStale = 1 << 3;

}  // namespace

GraphRead read_graph_file_commit(const CommitGraphFile& file, const git_oid& id, GraphCommit& out) {
  uint32_t position = 0;
  CommitGraphFile::Entry entry;
  if (!file.find(id, position) || !file.entry(position, entry) || entry.parent_count > 0xffff) {
    return GraphRead::absent;
  }
  out.time = entry.time;
  // Where the library does not read the file, its search orders commits by time alone, and the
  // commit itself tells what the file cannot.
  out.generation = file.library_reads() ? entry.generation : 0;
  out.parents.clear();
  for (uint32_t i = 0; i < entry.parent_count; ++i) {
    uint32_t parent = 0;
    if (!file.parent(entry, i, parent)) {
      return file.library_reads() ? GraphRead::broken : GraphRead::absent;
    }
    out.parents.push_back(file.id_at(parent));
  }
  return GraphRead::found;
}

bool read_graph_commit(git_repository* repo, const CommitGraphFile* file, const git_oid& id,
                       GraphCommit& out) {
  if (file) {
    const GraphRead read = read_graph_file_commit(*file, id, out);
    if (read != GraphRead::absent) return read == GraphRead::found;
  }
  if (!repo) return false;
  // From the commit's text, as the walk reads it: the library's parse of a whole commit refuses
  // signatures git shows.
  std::string raw;
  CommitText text;
  if (read_commit_text(repo, id, raw) && parse_commit_text(raw, text)) {
    out.time = text.time;
    out.generation = 0;
    out.parents = std::move(text.parents);
    return true;
  }
  git_commit* raw_commit = nullptr;
  if (git_commit_lookup(&raw_commit, repo, &id) < 0) return false;
  const CommitPtr commit(raw_commit);
  out.time = git_commit_time(commit.get());
  out.generation = 0;
  out.parents.clear();
  const unsigned n = git_commit_parentcount(commit.get());
  for (unsigned p = 0; p < n; ++p) out.parents.push_back(*git_commit_parent_id(commit.get(), p));
  return true;
}

CommitGraph::Node CommitGraph::node(const git_oid& id) {
  auto [it, inserted] = index_.try_emplace(id, static_cast<Node>(size()));
  if (inserted) {
    ids_.push_back(id);
    info_.emplace_back();
    parsed_.push_back(0);
  }
  return it->second;
}

void CommitGraph::add(const git_oid& id, const GraphCommit& commit) {
  const Node n = node(id);
  if (parsed_[n]) return;
  const auto at = static_cast<uint32_t>(parent_nodes_.size());
  for (const git_oid& p : commit.parents) parent_nodes_.push_back(node(p));
  info_[n] = Info{commit.time, commit.generation, at, static_cast<uint32_t>(commit.parents.size())};
  parsed_[n] = 1;
}

bool CommitGraph::parse(Search& s, Node n) {
  if (parsed_[n]) return true;
  GraphCommit commit;
  const git_oid id = ids_[n];
  if (!loader_(id, commit)) return false;
  add(id, commit);
  s.fit(size());
  return true;
}

void CommitGraph::mark(Search& s, Node n, uint8_t flags) {
  if (s.marks[n].flags == 0) s.touched.push_back(n);
  s.marks[n].flags |= flags;
}

void CommitGraph::clear_marks(Search& s) {
  for (Node n : s.touched) s.marks[n].flags = 0;
  s.touched.clear();
}

void CommitGraph::insert_by_date(std::vector<Node>& list, Node n) const {
  // Before the first entry strictly older; after every entry of the same time.
  auto at =
      std::find_if(list.begin(), list.end(), [&](Node p) { return info_[p].time < info_[n].time; });
  list.insert(at, n);
}

void CommitGraph::compute_levels() {
  constexpr uint32_t kOnPath = std::numeric_limits<uint32_t>::max();
  level_.assign(size(), 0);
  // Parents first, without recursion: a history is tens of thousands of commits deep.
  std::vector<std::pair<Node, uint32_t>> stack;
  for (Node start = 0; start < size(); ++start) {
    if (level_[start] != 0) continue;
    stack.emplace_back(start, 0);
    level_[start] = kOnPath;
    while (!stack.empty()) {
      auto& [n, next] = stack.back();
      const Info& info = info_[n];
      if (next < info.parent_count) {
        const Node p = parent_nodes_[info.parent_at + next++];
        if (level_[p] == kOnPath) {  // a cycle, which only a broken graph file could give
          level_.clear();
          return;
        }
        if (level_[p] == 0) {
          level_[p] = kOnPath;
          stack.emplace_back(p, 0);
        }
        continue;
      }
      uint32_t level = 1;
      for (uint32_t i = 0; i < info.parent_count; ++i)
        level = std::max(level, level_[parent_nodes_[info.parent_at + i]] + 1);
      level_[n] = level;
      stack.pop_back();
    }
  }
}

// The library's search goes on until every queued commit is stale, which after the last common
// commit is found mostly means walking stale history down to the oldest side line still queued
// (95% of its steps on git/git's merges). What the rest of the walk could still change: a new
// common commit needs the second parent's mark on a commit that is neither stale nor marked from
// the first parent; with no such commit queued, only a queued first-parent-only commit can reach
// one already marked, and a commit reaches only commits of lower levels. A found common commit
// turns stale only where a queued stale commit reaches it. Levels bound both, whatever the
// commit times say.
bool CommitGraph::settled(const Search& s, const std::vector<Node>& result) const {
  uint32_t highest_fresh = 0;
  uint32_t highest_stale = 0;
  for (const Queued& q : s.heap) {
    const uint8_t flags = s.marks[q.node].flags;
    if (flags & kStale) {
      highest_stale = std::max(highest_stale, level_[q.node]);
    } else if (flags & kParent2) {
      return false;
    } else {
      highest_fresh = std::max(highest_fresh, level_[q.node]);
    }
  }
  for (Node n : s.touched) {
    const uint8_t flags = s.marks[n].flags & (kParent1 | kParent2 | kStale);
    if (flags == kParent2 && level_[n] <= highest_fresh) return false;
  }
  for (Node r : result) {
    if (!(s.marks[r].flags & kStale) && level_[r] <= highest_stale) return false;
  }
  return true;
}

bool CommitGraph::paint_down_to_common(Search& s, Node one, const std::vector<Node>& twos,
                                       std::vector<Node>& result, bool settle) {
  // A binary heap ordered like the library's (the higher generation on top when both commits
  // have one, else the newer), operated exactly like it. The library looks through the whole
  // queue for an entry not yet stale before each step; a count of those entries gives the same
  // answer without the look.
  std::vector<Queued>& heap = s.heap;
  heap.clear();
  size_t fresh = 0;  // queue entries whose commit is not stale
  auto cmp = [](const Queued& a, const Queued& b) {
    if (a.generation == 0 || b.generation == 0) return newer_first(a.time, b.time);
    return a.generation < b.generation ? 1 : a.generation > b.generation ? -1 : 0;
  };
  auto push = [&](Node item) {
    Mark& m = s.marks[item];
    ++m.queued;
    if (!(m.flags & kStale)) ++fresh;
    library_heap_push(heap, Queued{info_[item].time, info_[item].generation, item}, cmp);
  };
  auto pop = [&]() {
    const Node top = library_heap_pop(heap, cmp).node;
    Mark& m = s.marks[top];
    --m.queued;
    if (!(m.flags & kStale)) --fresh;
    return top;
  };
  auto mark_queued = [&](Node n, uint8_t flags) {
    if ((flags & kStale) && !(s.marks[n].flags & kStale)) fresh -= s.marks[n].queued;
    mark(s, n, flags);
  };
  auto interesting = [&]() { return fresh > 0; };
  struct Unqueue {  // the queue's counts go with it, on every way out
    Search& s;
    std::vector<Queued>& heap;
    ~Unqueue() {
      for (const Queued& q : heap) s.marks[q.node].queued = 0;
    }
  } unqueue{s, heap};

  mark_queued(one, kParent1);
  push(one);
  for (Node two : twos) {
    if (!parse(s, two)) return false;
    mark_queued(two, kParent2);
    push(two);
  }
  settle = settle && level_.size() == size();
  size_t until_check = 0;  // steps before the next look; a look costs about as many steps
  while (interesting()) {
    if (settle && !result.empty() && until_check-- == 0) {
      if (settled(s, result)) break;
      until_check = heap.size() + s.touched.size();
    }
    const Node c = pop();
    uint8_t flags = s.marks[c].flags & (kParent1 | kParent2 | kStale);
    if (flags == (kParent1 | kParent2)) {
      if (!(s.marks[c].flags & kResult)) {
        mark_queued(c, kResult);
        result.insert(result.begin(), c);  // the library prepends
      }
      flags |= kStale;
    }
    // By index: reading a parent the graph lacks appends to the arrays of parents.
    const uint32_t parents_at = info_[c].parent_at;
    const uint32_t parent_count = info_[c].parent_count;
    for (uint32_t i = 0; i < parent_count; ++i) {
      const Node p = parent_nodes_[parents_at + i];
      if ((s.marks[p].flags & flags) == flags) continue;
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
    if (s.marks[commits[i]].flags & kParent2) redundant[i] = true;
    for (size_t j = 0; j < work.size(); ++j) {
      if (s.marks[work[j]].flags & kParent1) redundant[filled_index[j]] = true;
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
  search_.fit(size());
  return base_of(search_, one, two);
}

std::optional<git_oid> CommitGraph::base_of(Search& s, Node one, Node two) {
  if (one == two) return ids_[one];
  clear_marks(s);
  std::vector<Node> found;
  const bool painted = parse(s, one) && paint_down_to_common(s, one, {two}, found, true);
  if (!painted) {
    clear_marks(s);
    return std::nullopt;
  }
  std::vector<Node> result;
  for (Node c : found) {
    if (!(s.marks[c].flags & kStale)) insert_by_date(result, c);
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
  return ids_[result.front()];
}

std::vector<std::optional<git_oid>> CommitGraph::merge_bases(
    const std::vector<std::pair<git_oid, git_oid>>& pairs, unsigned threads) {
  std::vector<std::optional<git_oid>> out(pairs.size());
  std::vector<std::pair<Node, Node>> nodes;
  nodes.reserve(pairs.size());
  for (const auto& [one, two] : pairs) nodes.emplace_back(node(one), node(two));
  // Searches only read the graph once it holds every commit they can reach: none is loaded.
  const bool closed = std::all_of(parsed_.begin(), parsed_.end(), [](uint8_t p) { return p; });
  if (threads == 0) threads = usable_cores();
  if (closed && level_.size() != size()) compute_levels();
  if (!closed || threads == 1 || pairs.size() < 64) {
    search_.fit(size());
    for (size_t i = 0; i < nodes.size(); ++i)
      out[i] = base_of(search_, nodes[i].first, nodes[i].second);
    return out;
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    Search s;
    s.fit(size());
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
  for (unsigned t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running and this one share the work
    }
  }
  work();
  for (auto& t : pool) t.join();
  return out;
}

}  // namespace quarn::analyzer
