#include "analyzer/split/commit_scan.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "analyzer/git_ptr.h"

namespace quarn::analyzer {
namespace {

constexpr std::string_view kTree = "tree ";
constexpr std::string_view kParent = "parent ";
constexpr size_t kHex = GIT_OID_HEXSZ;

// The id after `field` at `at`, which then stands after the line.
bool header_id(std::string_view text, size_t& at, std::string_view field, git_oid& out) {
  if (text.substr(at, field.size()) != field) return false;
  const size_t hex = at + field.size();
  if (text.size() < hex + kHex + 1 || text[hex + kHex] != '\n') return false;
  if (git_oid_fromstrn(&out, text.data() + hex, kHex) < 0) return false;
  at = hex + kHex + 1;
  return true;
}

// The committer's time, or 0 when the header has none that can be read.
int64_t committer_time(std::string_view headers) {
  constexpr std::string_view kCommitter = "committer ";
  size_t line = 0;
  while (line < headers.size() && headers.substr(line, kCommitter.size()) != kCommitter) {
    const size_t end = headers.find('\n', line);
    if (end == std::string_view::npos || end == line) return 0;  // no more headers
    line = end + 1;
  }
  const size_t end = std::min(headers.find('\n', line), headers.size());
  const size_t mail_end = headers.rfind('>', end);
  if (mail_end == std::string_view::npos || mail_end < line) return 0;
  int64_t time = 0;
  for (size_t i = mail_end + 1; i < end; ++i) {
    if (headers[i] == ' ' && time == 0) continue;
    if (headers[i] < '0' || headers[i] > '9' || time > (int64_t{1} << 56)) break;
    time = time * 10 + (headers[i] - '0');
  }
  return time;
}

// The commits found so far and those still to read, shared by the readers.
class Scan {
 public:
  explicit Scan(const git_oid& start) {
    position_.emplace(start, 0);
    found_.push_back(ScannedCommit{start});
    parents_.emplace_back();
    pending_.push_back(start);
  }

  // Reads commits until none is left to read or one fails.
  void run(ObjectReader& reader) {
    std::unique_lock lock(mutex_);
    std::vector<git_oid> parents;
    for (;;) {
      changed_.wait(lock, [&] { return failed_ || !pending_.empty() || busy_ == 0; });
      if (failed_ || pending_.empty()) return;
      const git_oid id = pending_.back();
      pending_.pop_back();
      ++busy_;
      lock.unlock();
      git_oid tree;
      int64_t time = 0;
      parents.clear();
      const bool ok = read_commit(reader, id, tree, parents, time);
      lock.lock();
      --busy_;
      if (!ok) {
        failed_ = true;
        changed_.notify_all();
        return;
      }
      const uint32_t at = position_.at(id);
      found_[at].tree = tree;
      found_[at].time = time;
      size_t added = 0;
      for (const git_oid& parent : parents) {
        const auto [it, fresh] =
            position_.try_emplace(parent, static_cast<uint32_t>(found_.size()));
        if (!fresh) continue;
        found_.push_back(ScannedCommit{parent});
        parents_.emplace_back();
        pending_.push_back(parent);
        ++added;
      }
      parents_[at] = parents;
      if (pending_.empty() && busy_ == 0) {
        changed_.notify_all();  // the scan is over
      } else {
        // This thread takes one of the new commits itself; others wait only on an empty list.
        for (size_t n = 1; n < added; ++n) changed_.notify_one();
      }
    }
  }

  bool finish(std::vector<ScannedCommit>& out) {
    if (failed_) return false;
    for (size_t i = 0; i < found_.size(); ++i) {
      found_[i].parents = static_cast<uint32_t>(parents_[i].size());
      if (!parents_[i].empty()) found_[i].first_parent = position_.at(parents_[i].front());
    }
    out = std::move(found_);
    return true;
  }

 private:
  // Only the engine's own reading: the library's handle is not to be shared between threads.
  static bool read_commit(ObjectReader& reader, const git_oid& id, git_oid& tree,
                          std::vector<git_oid>& parents, int64_t& time) {
    git_object_t type = GIT_OBJECT_INVALID;
    ObjectData data;
    if (!reader.read_own(id, type, data) || type != GIT_OBJECT_COMMIT) return false;
    const std::string_view text(*data);
    size_t cursor = 0;
    if (!header_id(text, cursor, kTree, tree)) return false;
    git_oid parent;
    while (header_id(text, cursor, kParent, parent)) parents.push_back(parent);
    time = committer_time(text.substr(cursor));
    return true;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<git_oid> pending_;
  size_t busy_ = 0;
  bool failed_ = false;
  std::unordered_map<git_oid, uint32_t, OidHash, OidEqual> position_;
  std::vector<ScannedCommit> found_;
  std::vector<std::vector<git_oid>> parents_;  // as each commit names them
};

}  // namespace

bool scan_commits(const std::shared_ptr<ObjectStore>& store, git_repository* repo,
                  const git_oid& start, unsigned threads, std::vector<ScannedCommit>& out) {
  out.clear();
  Scan scan(start);
  {
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back([&scan, &store, repo] {
          ObjectReader reader(store, repo);
          scan.run(reader);
        });
      } catch (const std::system_error&) {
        break;  // no more threads to be had
      }
    }
    ObjectReader reader(store, repo);
    scan.run(reader);
  }
  return scan.finish(out);
}

}  // namespace quarn::analyzer
