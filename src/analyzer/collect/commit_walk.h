#pragma once
// The commits reachable from HEAD in the order the library's revision walker yields them when
// sorted by time alone, read by the engine's own object reader. The library's walker reads the
// whole history before it yields the first commit; this one hands every commit to its caller
// as soon as the commit and its parents are read, so their changes can be worked out while the
// walk goes on. The final order is the library's: the same traversal (a list ordered by commit
// time, parents appended after the commits of equal time) feeding the same binary heap, so that
// commits of equal time come out as the library lets them.
#include <git2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analyzer/collect/objects.h"
#include "analyzer/git_ptr.h"

namespace quarn::analyzer {

class CommitWalk {
 public:
  struct Commit {
    git_oid id{};
    git_oid tree{};
    int64_t time = 0;  // the committer's
    uint32_t parents_at = 0;
    uint32_t parent_count = 0;
    uint32_t author = 0;  // index of the author key
    bool is_bugfix = false;
    bool parsed = false;
    bool seen = false;
    bool added = false;
  };
  using Node = uint32_t;

  // `read`, when given, counts the commits read.
  explicit CommitWalk(ObjectReader& reader, std::atomic<uint64_t>* read = nullptr)
      : reader_(reader), read_(read) {}

  // Reads every commit reachable from `head`. `visited` receives each commit once it and its
  // parents are read, in the walk's order of discovery. False when some commit cannot be read
  // or is not in the plain form this reader parses: the library's walker must then be used
  // (it also words the error of a broken history).
  bool walk(const git_oid& head, const std::function<void(Node)>& visited);

  // The library's order of the commits walked: newest commit time first.
  std::vector<Node> time_order() const;

  const Commit& commit(Node n) const { return commits_[n]; }
  const git_oid& parent(Node n, uint32_t i) const {
    return commits_[parents_[commits_[n].parents_at + i]].id;
  }
  Node parent_node(Node n, uint32_t i) const { return parents_[commits_[n].parents_at + i]; }
  const std::string& author_key(uint32_t author) const { return authors_[author]; }
  size_t size() const { return commits_.size(); }

 private:
  Node node(const git_oid& id);
  bool parse(Node n);
  void insert_by_date(std::vector<Node>& list, Node n) const;

  ObjectReader& reader_;
  std::atomic<uint64_t>* read_;
  std::vector<Commit> commits_;
  std::vector<Node> parents_;
  std::unordered_map<git_oid, Node, OidHash, OidEqual> index_;
  std::vector<Node> discovered_;  // the traversal's order
  std::vector<std::string> authors_;
  std::unordered_map<std::string, uint32_t> author_index_;  // raw e-mail '\0' name -> key
};

// The fields of a commit's text that the walk needs, read the way the library reads them;
// false for anything outside the plain form (the caller then leaves the commit to the library).
struct CommitText {
  git_oid tree{};
  std::vector<git_oid> parents;
  std::string_view author_name;
  std::string_view author_email;
  int64_t time = 0;
  std::string_view message;  // up to its first NUL, leading line feeds removed
};
bool parse_commit_text(std::string_view text, CommitText& out);
// Only the tree of the "tree <hex>" line every commit starts with.
bool parse_commit_tree(std::string_view text, git_oid& tree);

}  // namespace quarn::analyzer
