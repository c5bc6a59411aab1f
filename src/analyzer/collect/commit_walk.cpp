#include "analyzer/collect/commit_walk.h"

#include <cstring>

#include "analyzer/collect/collect.h"
#include "analyzer/collect/library_heap.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

constexpr size_t kHex = GIT_OID_HEXSZ;

// What the library trims from both ends of a signature's name and e-mail.
bool is_crud(unsigned char c) {
  return c <= 32 || c == '.' || c == ',' || c == ':' || c == ';' || c == '<' || c == '>' ||
         c == '"' || c == '\\' || c == '\'';
}

std::string_view trimmed(const char* p, size_t n) {
  while (n && is_crud(static_cast<unsigned char>(p[0]))) {
    ++p;
    --n;
  }
  while (n && is_crud(static_cast<unsigned char>(p[n - 1]))) --n;
  return {p, n};
}

bool starts_with(const char* p, const char* end, std::string_view prefix) {
  return static_cast<size_t>(end - p) >= prefix.size() &&
         std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || (c >= '\v' && c <= '\r'); }

// A Unix time as the library reads one after a signature's e-mail: blanks, a sign, then decimal
// digits up to the first other character. False where the library refuses it: no digit, or
// more than 64 bits.
bool library_time(const char* p, const char* end, int64_t& out) {
  while (p < end && is_space(*p)) ++p;
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  int64_t value = 0;
  bool digits = false;
  bool overflow = false;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    digits = true;
    const int64_t digit = negative ? -(*p - '0') : *p - '0';
    overflow = overflow || __builtin_mul_overflow(value, int64_t{10}, &value) ||
               __builtin_add_overflow(value, digit, &value);
  }
  if (!digits || overflow) return false;
  out = value;
  return true;
}

bool all_digits(std::string_view word) {
  return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// A signature without an e-mail in angle brackets, which the library refuses and git shows: the
// name is what stands before a trailing time (and zone), when there is one.
void name_and_time(std::string_view text, std::string_view& name, int64_t& time) {
  const auto last_word = [](std::string_view& rest) {
    while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
    const size_t blank = rest.find_last_of(" \t");
    const std::string_view word = blank == std::string_view::npos ? rest : rest.substr(blank + 1);
    return word;
  };
  std::string_view rest = text;
  std::string_view word = last_word(rest);
  if ((word.starts_with('+') || word.starts_with('-')) && all_digits(word.substr(1))) {
    rest.remove_suffix(word.size());
    word = last_word(rest);
  }
  if (all_digits(word) && library_time(word.data(), word.data() + word.size(), time)) {
    rest.remove_suffix(word.size());
  } else {
    rest = text;
  }
  name = trimmed(rest.data(), rest.size());
}

// One "<header>name <email> time zone" line as the library parses it. Where the library refuses
// the line but git shows the commit (no e-mail in angle brackets, a time that is no number or
// does not fit 64 bits), the commit is still read: as the next choice of author key, and at
// time 0 where its time cannot be read, as git shows it. False only for lines the library
// reads otherwise (the caller then leaves the commit to it).
bool parse_signature(const char*& p, const char* end, std::string_view header,
                     std::string_view& name, std::string_view& email, int64_t& time) {
  const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
  if (!nl || p + header.size() >= nl || std::memcmp(p, header.data(), header.size()) != 0) {
    return false;
  }
  const char* b = p + header.size();
  const auto* lt = static_cast<const char*>(memrchr(b, '<', static_cast<size_t>(nl - b)));
  const auto* gt = static_cast<const char*>(memrchr(b, '>', static_cast<size_t>(nl - b)));
  time = 0;
  if (!lt || !gt || gt <= lt) {
    email = {};
    name_and_time(std::string_view(b, static_cast<size_t>(nl - b)), name, time);
  } else {
    name = trimmed(b, static_cast<size_t>(lt - b));
    email = trimmed(lt + 1, static_cast<size_t>(gt - lt - 1));
    // The library reads the time from the second character after the '>' on.
    if (gt + 2 < nl && !library_time(gt + 2, nl, time)) time = 0;
  }
  // The library keeps these as C strings: a NUL inside would cut them short.
  if (name.find('\0') != std::string_view::npos || email.find('\0') != std::string_view::npos) {
    return false;
  }
  p = nl + 1;
  return true;
}

}  // namespace

bool read_commit_text(git_repository* repo, const git_oid& id, std::string& out) {
  git_odb* raw_odb = nullptr;
  if (git_repository_odb(&raw_odb, repo) < 0) return false;
  const GitPtr<git_odb, git_odb_free> odb(raw_odb);
  git_odb_object* raw = nullptr;
  if (git_odb_read(&raw, odb.get(), &id) < 0) return false;
  const GitPtr<git_odb_object, git_odb_object_free> object(raw);
  if (git_odb_object_type(raw) != GIT_OBJECT_COMMIT) return false;
  out.assign(static_cast<const char*>(git_odb_object_data(raw)), git_odb_object_size(raw));
  return true;
}

bool parse_commit_tree(std::string_view text, git_oid& tree) {
  return text.size() >= 5 + kHex + 1 && text.compare(0, 5, "tree ") == 0 &&
         text[5 + kHex] == '\n' && git_oid_fromstrn(&tree, text.data() + 5, kHex) == 0;
}

bool parse_commit_text(std::string_view text, CommitText& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  if (!parse_commit_tree(text, out.tree)) return false;
  p += 5 + kHex + 1;
  out.parents.clear();
  while (starts_with(p, end, "parent ") && end - p >= 7 + static_cast<ptrdiff_t>(kHex) + 1 &&
         p[7 + kHex] == '\n') {
    git_oid parent;
    if (git_oid_fromstrn(&parent, p + 7, kHex) != 0) return false;
    out.parents.push_back(parent);
    p += 7 + kHex + 1;
  }
  int64_t ignored = 0;
  if (!parse_signature(p, end, "author ", out.author_name, out.author_email, ignored)) {
    return false;
  }
  // Some tools write more than one author line; the first counts, the others must still parse.
  while (starts_with(p, end, "author ")) {
    std::string_view n;
    std::string_view e;
    if (!parse_signature(p, end, "author ", n, e, ignored)) return false;
  }
  std::string_view committer_name;
  std::string_view committer_email;
  if (!parse_signature(p, end, "committer ", committer_name, committer_email, out.time)) {
    return false;
  }
  // The message follows the first empty line after the headers.
  out.message = {};
  const std::string_view rest(p, static_cast<size_t>(end - p));
  size_t blank = std::string_view::npos;
  if (!rest.empty() && rest[0] == '\n') {
    blank = 0;
  } else if (size_t at = rest.find("\n\n"); at != std::string_view::npos) {
    blank = at + 1;
  }
  if (blank != std::string_view::npos) {
    std::string_view message = rest.substr(blank + 1);
    message = message.substr(0, message.find('\0'));
    while (!message.empty() && message.front() == '\n') message.remove_prefix(1);
    out.message = message;
  }
  return true;
}

CommitWalk::Node CommitWalk::node(const git_oid& id) {
  auto [it, inserted] = index_.try_emplace(id, static_cast<Node>(commits_.size()));
  if (inserted) {
    Commit c;
    c.id = id;
    commits_.push_back(c);
    details_.emplace_back();
  }
  return it->second;
}

bool CommitWalk::parse(Node n) {
  if (commits_[n].parsed) return true;
  uint32_t position = 0;
  CommitGraphFile::Entry entry;
  // The library reads a commit itself where the file lacks it, or gives it more parents than
  // its walk can hold.
  if (graph_ && graph_->find(commits_[n].id, position) && graph_->entry(position, entry) &&
      entry.parent_count <= 0xffff) {
    if (parse_from_graph(n, entry)) return true;
    // Where the library reads the file and cannot read a parent from it, its walk fails.
    if (graph_->library_reads()) return false;
  }
  return read_text(n, true);
}

bool CommitWalk::parse_from_graph(Node n, const CommitGraphFile::Entry& entry) {
  std::vector<git_oid> parents;
  parents.reserve(entry.parent_count);
  for (uint32_t i = 0; i < entry.parent_count; ++i) {
    uint32_t position = 0;
    if (!graph_->parent(entry, i, position)) return false;
    parents.push_back(graph_->id_at(position));
  }
  const auto parents_at = static_cast<uint32_t>(parents_.size());
  for (const git_oid& parent : parents) parents_.push_back(node(parent));
  Commit& c = commits_[n];  // node() may have moved it
  c.time = entry.time;
  c.generation = graph_->library_reads() ? entry.generation : 0;
  c.parents_at = parents_at;
  c.parent_count = entry.parent_count;
  c.parsed = true;
  c.in_graph = true;
  return true;
}

bool CommitWalk::read_text(Node n, bool as_walked) {
  const git_oid id = commits_[n].id;
  ObjectData data = reader_.read(id, GIT_OBJECT_COMMIT);
  git_error_clear();
  CommitText text;
  if (!data || !parse_commit_text(*data, text)) return false;
  if (read_) ++*read_;
  std::string raw(text.author_email);
  raw.push_back('\0');
  raw.append(text.author_name);
  auto [it, inserted] = author_index_.try_emplace(std::move(raw), authors_.size());
  if (inserted) authors_.push_back(analyzer::author_key(text.author_email, text.author_name));
  Details& d = details_[n];
  d.time = text.time;
  d.author = it->second;
  d.is_bugfix = is_valid_utf8(text.message) && is_bugfix_message(text.message);
  d.read = true;
  if (as_walked) {
    const auto parents_at = static_cast<uint32_t>(parents_.size());
    for (const git_oid& parent : text.parents) parents_.push_back(node(parent));
    Commit& c = commits_[n];  // node() may have moved it
    c.time = text.time;
    c.generation = 0;
    c.parents_at = parents_at;
    c.parent_count = static_cast<uint32_t>(text.parents.size());
    c.parsed = true;
    return true;
  }
  const Commit& c = commits_[n];
  d.parents_as_walked = c.parent_count == text.parents.size();
  for (uint32_t i = 0; d.parents_as_walked && i < c.parent_count; ++i) {
    d.parents_as_walked = git_oid_equal(&parent(n, i), &text.parents[i]);
  }
  // Where only the engine reads the file, the walk's order holds only while the file tells
  // what the commits themselves tell.
  if (graph_ && !graph_->library_reads() && (!d.parents_as_walked || d.time != c.time)) {
    graph_disagrees_ = true;
    return false;
  }
  if (!d.parents_as_walked) d.parents = std::move(text.parents);
  return true;
}

bool CommitWalk::record(Node n, WalkedCommit& out) {
  if (!details_[n].read && !read_text(n, false)) return false;
  const Details& d = details_[n];
  out.id = commits_[n].id;
  out.time = d.time;
  out.author = authors_[d.author];
  out.is_bugfix = d.is_bugfix;
  out.parents.clear();
  if (d.parents_as_walked) {
    for (uint32_t i = 0; i < commits_[n].parent_count; ++i) out.parents.push_back(parent(n, i));
  } else {
    out.parents = d.parents;
  }
  out.parent_count = static_cast<unsigned>(out.parents.size());
  return true;
}

GraphCommit CommitWalk::graph_commit(Node n) const {
  const Commit& c = commits_[n];
  GraphCommit out;
  out.time = c.time;
  out.generation = c.generation;
  out.parents.reserve(c.parent_count);
  for (uint32_t i = 0; i < c.parent_count; ++i) out.parents.push_back(parent(n, i));
  return out;
}

// After every commit of the same or a later time, as the library's list keeps them. `list`
// holds its front last.
void CommitWalk::insert_by_date(std::vector<Node>& list, Node n) const {
  const int64_t t = commits_[n].time;
  size_t i = list.size();
  while (i > 0 && commits_[list[i - 1]].time >= t) --i;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), n);
}

bool CommitWalk::walk(const git_oid& head, const std::function<void(Node)>& visited) {
  const Node start = node(head);
  if (!parse(start)) return false;
  commits_[start].seen = true;
  std::vector<Node> list{start};
  discovered_.clear();
  while (!list.empty()) {
    const Node c = list.back();
    list.pop_back();
    if (!commits_[c].added) {
      commits_[c].added = true;
      for (uint32_t i = 0; i < commits_[c].parent_count; ++i) {
        const Node p = parents_[commits_[c].parents_at + i];
        if (!parse(p)) return false;
        if (!commits_[p].seen) {
          commits_[p].seen = true;
          insert_by_date(list, p);
        }
      }
    }
    discovered_.push_back(c);
    visited(c);
  }
  return true;
}

std::vector<CommitWalk::Node> CommitWalk::time_order() const {
  // The library's binary heap, newest first; equal times leave the order to the heap's moves.
  const auto cmp = [this](Node a, Node b) {
    return newer_first(commits_[a].time, commits_[b].time);
  };
  std::vector<Node> heap;
  heap.reserve(discovered_.size());
  for (Node item : discovered_) library_heap_push(heap, item, cmp);
  std::vector<Node> order;
  order.reserve(heap.size());
  while (!heap.empty()) order.push_back(library_heap_pop(heap, cmp));
  return order;
}

}  // namespace quarn::analyzer
