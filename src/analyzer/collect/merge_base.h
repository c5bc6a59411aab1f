#pragma once
// Merge bases computed from the commit graph the walk already holds. The answer is the one the
// library's git_merge_base gives: the same search over the same graph, in the same order
// (a priority queue of commits by commit time, newest first), the same removal of redundant
// candidates and the same choice among the rest, only without reading commits again for every
// merge.
#include <git2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "analyzer/git_ptr.h"

namespace quarn::analyzer {

class CommitGraph {
 public:
  // Reads a commit the graph does not hold yet: its commit time and parents; false when it
  // cannot be read.
  using Loader =
      std::function<bool(const git_oid& id, int64_t& time, std::vector<git_oid>& parents)>;

  explicit CommitGraph(Loader loader) : loader_(std::move(loader)) {}

  // A commit with its commit time and parents, as the walk read it.
  void add(const git_oid& id, int64_t time, const std::vector<git_oid>& parents);

  // The best common ancestor of `one` and `two`, or nothing when there is none or the graph
  // cannot be read far enough.
  std::optional<git_oid> merge_base(const git_oid& one, const git_oid& two);

 private:
  using Node = uint32_t;
  struct Commit {
    git_oid id{};
    int64_t time = 0;
    std::vector<Node> parents;
    bool parsed = false;
    uint8_t flags = 0;
  };

  Node node(const git_oid& id);
  bool parse(Node n);
  // The library's paint_down_to_common: marks, and the commits found common, newest last.
  bool paint_down_to_common(Node one, const std::vector<Node>& twos, std::vector<Node>& result);
  bool remove_redundant(std::vector<Node>& commits);
  void clear_marks();
  void mark(Node n, uint8_t flags);
  void insert_by_date(std::vector<Node>& list, Node n) const;

  Loader loader_;
  std::vector<Commit> commits_;
  std::unordered_map<git_oid, Node, OidHash, OidEqual> index_;
  std::vector<Node> touched_;  // nodes whose flags are set
};

}  // namespace quarn::analyzer
