#pragma once
// Merge bases computed from the commit graph the walk already holds. The answer is the one the
// library's git_merge_base gives: the same search over the same graph, in the same order (a
// priority queue of commits, the higher generation first where both commits have one, as the
// library reads them from a commit-graph file, else the newer commit time first), the same
// removal of redundant candidates and the same choice among the rest, only without reading
// commits again for every merge, and for many merges at once on several threads.
#include <git2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analyzer/collect/commit_graph_file.h"
#include "analyzer/git_ptr.h"

namespace quarn::analyzer {

// What the search reads of a commit.
struct GraphCommit {
  int64_t time = 0;         // the commit time
  uint32_t generation = 0;  // from a commit-graph file; 0 when the commit is not in one
  std::vector<git_oid> parents;
};

// How the library's search reads a commit from a commit-graph file.
enum class GraphRead { found, absent, broken };
// `id` from `file`: found; absent when the file does not hold it or cannot tell it and the
// library would read the commit itself; broken where the library fails to read it from the
// file (and its search fails).
GraphRead read_graph_file_commit(const CommitGraphFile& file, const git_oid& id, GraphCommit& out);
// `id` as the library's search reads it: from `file` (may be null) where it holds the commit,
// else from the commit itself in `repo`. False when it cannot be read.
bool read_graph_commit(git_repository* repo, const CommitGraphFile* file, const git_oid& id,
                       GraphCommit& out);

class CommitGraph {
 public:
  // Reads a commit the graph does not hold yet; false when it cannot be read.
  using Loader = std::function<bool(const git_oid& id, GraphCommit& out)>;

  explicit CommitGraph(Loader loader) : loader_(std::move(loader)) {}

  // A commit as the walk read it.
  void add(const git_oid& id, const GraphCommit& commit);

  // The best common ancestor of `one` and `two`, or nothing when there is none or the graph
  // cannot be read far enough.
  std::optional<git_oid> merge_base(const git_oid& one, const git_oid& two);

  // merge_base of each pair, in order. When the graph already holds every commit the searches
  // can reach, they run on up to `threads` threads (0: one per core); otherwise one by one.
  std::vector<std::optional<git_oid>> merge_bases(
      const std::vector<std::pair<git_oid, git_oid>>& pairs, unsigned threads);

 private:
  using Node = uint32_t;
  // A queued commit with its time beside it: the searches compare times far more often than
  // they step to parents, and a look into the graph for each costs a cache miss.
  struct Queued {
    int64_t time;
    uint32_t generation;
    Node node;
  };
  // A commit's marks in one search, and how many times it is in the search's queue.
  struct Mark {
    uint8_t flags = 0;
    uint16_t queued = 0;
  };
  // The marks of one search; each thread searching has its own.
  struct Search {
    std::vector<Mark> marks;
    std::vector<Node> touched;  // commits whose flags are set
    std::vector<Queued> heap;   // the queue of the search under way
    void fit(size_t n) {
      if (marks.size() < n) marks.resize(n);
    }
  };

  Node node(const git_oid& id);
  bool parse(Search& s, Node n);
  std::optional<git_oid> base_of(Search& s, Node one, Node two);
  // The library's paint_down_to_common: marks, and the commits found common, newest last. With
  // `settle` (and levels known) it stops once the rest of the library's search can neither find
  // another common commit nor mark a found one stale; the marks are then not the library's.
  bool paint_down_to_common(Search& s, Node one, const std::vector<Node>& twos,
                            std::vector<Node>& result, bool settle = false);
  // Whether the search under way can change its answer no more (see paint_down_to_common).
  bool settled(const Search& s, const std::vector<Node>& result) const;
  // Each commit's level: 1 above its highest parent. A commit's ancestors lie on lower levels.
  void compute_levels();
  bool remove_redundant(Search& s, std::vector<Node>& commits);
  static void clear_marks(Search& s);
  static void mark(Search& s, Node n, uint8_t flags);
  void insert_by_date(std::vector<Node>& list, Node n) const;

  // What a search reads of a commit, together: one cache line brings it whole. Its parents lie
  // together in parent_nodes_ from parent_at on.
  struct Info {
    int64_t time = 0;
    uint32_t generation = 0;
    uint32_t parent_at = 0;
    uint32_t parent_count = 0;
  };

  size_t size() const { return ids_.size(); }

  Loader loader_;
  // The graph, one entry per commit in each array. A commit known only as someone's parent is
  // not parsed. Parsing one appends to these arrays: hold indices into them, never addresses.
  std::vector<git_oid> ids_;
  std::vector<Info> info_;
  std::vector<uint8_t> parsed_;
  std::vector<Node> parent_nodes_;
  // Levels, when the graph holds every commit the searches reach (else empty).
  std::vector<uint32_t> level_;
  std::unordered_map<git_oid, Node, OidHash, OidEqual> index_;
  Search search_;  // for searches one by one
};

}  // namespace quarn::analyzer
