#pragma once
// The commits reachable from HEAD in the order the library's revision walker yields them when
// sorted by time alone, read by the engine's own object reader. The library's walker reads the
// whole history before it yields the first commit; this one hands every commit to its caller
// as soon as the commit and its parents are read, so their changes can be worked out while the
// walk goes on. The final order is the library's: the same traversal (a list ordered by commit
// time, parents appended after the commits of equal time) feeding the same binary heap, so that
// commits of equal time come out as the library lets them. Where the repository's commit-graph
// file holds a commit, its time and parents come from there, as the library takes them; what
// the History records of a commit is read from the commit itself, as the library's lookup of
// each walked commit reads it.
#include <git2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "analyzer/collect/changes.h"
#include "analyzer/collect/commit_graph_file.h"
#include "analyzer/collect/merge_base.h"
#include "analyzer/collect/objects.h"
#include "analyzer/git_ptr.h"

namespace quarn::analyzer {

class CommitWalk {
 public:
  struct Commit {
    git_oid id{};
    int64_t time = 0;         // the walk's: from the commit-graph file where it holds the commit
    uint32_t generation = 0;  // from the commit-graph file; 0 for a commit it does not hold
    uint32_t parents_at = 0;
    uint32_t parent_count = 0;
    bool parsed = false;
    bool in_graph = false;  // parsed from the commit-graph file
    bool seen = false;
    bool added = false;
  };
  using Node = uint32_t;

  // `graph`, when given, is the repository's commit-graph file; `read`, when given, counts the
  // commits read from their objects.
  CommitWalk(ObjectReader& reader, std::shared_ptr<const CommitGraphFile> graph,
             std::atomic<uint64_t>* read = nullptr)
      : reader_(reader), graph_(std::move(graph)), read_(read) {}

  // Reads every commit reachable from `head`. `visited` receives each commit once it and its
  // parents are read, in the walk's order of discovery. False when some commit cannot be read
  // or is not in the plain form this reader parses: the library's walker must then be used
  // (it also words the error of a broken history).
  bool walk(const git_oid& head, const std::function<void(Node)>& visited);

  // The library's order of the commits walked: newest commit time first.
  std::vector<Node> time_order() const;

  // What the History records of a walked commit, from the commit itself. False as for walk(),
  // or when a commit-graph file that only the engine reads tells another time or other parents
  // than the commit (graph_disagrees() then says so, and a walk without the file can go on).
  bool record(Node n, WalkedCommit& out);
  bool graph_disagrees() const { return graph_disagrees_; }

  // A walked commit as the merge-base search reads it.
  GraphCommit graph_commit(Node n) const;

  const Commit& commit(Node n) const { return commits_[n]; }
  size_t size() const { return commits_.size(); }

 private:
  // What the History takes from a commit's own text, when it was read.
  struct Details {
    int64_t time = 0;
    uint32_t author = 0;  // index of the author key
    bool is_bugfix = false;
    bool read = false;
    bool parents_as_walked = true;  // else `parents` holds those of the text
    std::vector<git_oid> parents;
  };

  Node node(const git_oid& id);
  bool parse(Node n);
  // False when a parent cannot be read from the file.
  bool parse_from_graph(Node n, const CommitGraphFile::Entry& entry);
  // Reads the commit's text; its parents become the walk's when `as_walked`.
  bool read_text(Node n, bool as_walked);
  void insert_by_date(std::vector<Node>& list, Node n) const;
  const git_oid& parent(Node n, uint32_t i) const {
    return commits_[parents_[commits_[n].parents_at + i]].id;
  }

  ObjectReader& reader_;
  std::shared_ptr<const CommitGraphFile> graph_;
  std::atomic<uint64_t>* read_;
  std::vector<Commit> commits_;
  std::vector<Details> details_;
  std::vector<Node> parents_;
  std::unordered_map<git_oid, Node, OidHash, OidEqual> index_;
  std::vector<Node> discovered_;  // the traversal's order
  bool graph_disagrees_ = false;
  std::vector<std::string> authors_;
  std::unordered_map<std::string, uint32_t> author_index_;  // raw e-mail '\0' name -> key
};

// The fields of a commit's text that the walk needs, read the way the library reads them; false
// for anything outside the plain form (the caller then leaves the commit to the library). A
// signature the library refuses but git shows (no e-mail in angle brackets, a time that is no
// number or does not fit 64 bits) is read all the same: no e-mail, and time 0 where it cannot
// be read, so that one such commit does not end the walk.
struct CommitText {
  git_oid tree{};
  std::vector<git_oid> parents;
  std::string_view author_name;
  std::string_view author_email;
  int64_t time = 0;
  std::string_view message;  // up to its first NUL, leading line feeds removed
};
bool parse_commit_text(std::string_view text, CommitText& out);
// The text of the commit `id`, read through the library's object database (whichever backend
// holds it) into `out`, without the library's parse of it; false when it cannot be read or is
// no commit.
bool read_commit_text(git_repository* repo, const git_oid& id, std::string& out);
// Only the tree of the "tree <hex>" line every commit starts with.
bool parse_commit_tree(std::string_view text, git_oid& tree);

}  // namespace quarn::analyzer
