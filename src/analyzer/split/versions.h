#pragma once
// The costly part of replaying one file's history, run on worker threads: reading a version of
// the file into units, and diffing it against its parent's version into changed lines. Every
// worker has its own repository handle; results land by position, so any number of workers
// gives the same answers.
#include <git2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/collect/objects.h"
#include "analyzer/entities.h"
#include "analyzer/git_ptr.h"

namespace quarn::analyzer {

// One delta of the file in a commit's diff against its parent.
struct FileChange {
  git_oid old_id;  // zero when the old side is empty (the commit added the file)
  git_oid new_id;  // never zero
};

// Lines of the new side, first to last, both included.
struct LineRange {
  uint64_t first = 0;
  uint64_t last = 0;
  bool operator==(const LineRange&) const = default;
};

struct ChangeWork {
  FileChange change;
  bool read_units = false;  // read the new version's units (its first change to be read)
  bool diff = false;        // make the patch (the new version may have units)
};

struct ChangeRead {
  // With read_units: the new version's units, or none when it cannot be read, is binary or is
  // not UTF-8 text.
  std::optional<std::vector<Entity>> units;
  // With diff: the new-side lines that the hunks cover with zero context, a hunk without new
  // lines standing for the line it follows (line 1 at the top). A change whose patch cannot be
  // made has none; a hunk that cannot be read is left out. When read_units finds no units, no
  // patch is made.
  std::vector<LineRange> lines;
};

// The threads `wanted`, or by default one per core but one (at least two): one core is left
// to the walk, which goes on while they read.
unsigned threads_beside_walk(unsigned wanted);

class VersionReader {
 public:
  // `options` are the diff options of the replay. With `threads` 1 the reading runs on the
  // calling thread; with more (0: one per core but one, at least two) on as many workers, the
  // calling thread the first of them. Every worker reads through a handle of its own, whose
  // objects come from the engine's reader before the library's; the first one falls back to
  // `repo` when it cannot open one. Versions no object folder holds, or one holds damaged, are
  // noted in `unreadable`.
  VersionReader(git_repository* repo, std::string_view path, const git_diff_options& options,
                unsigned threads, UnreadableObjects* unreadable = nullptr);
  ~VersionReader();
  VersionReader(const VersionReader&) = delete;
  VersionReader& operator=(const VersionReader&) = delete;

  // Whether read() may run on another thread while the caller goes on using `repo`.
  bool runs_apart() const { return runs_apart_; }
  // Whether the patches are made under the file's path (else under none).
  bool patches_under_path() const { return patch_under_path_; }

  std::vector<ChangeRead> read(std::span<const ChangeWork> work);

 private:
  struct Worker;

  std::string path_;
  git_diff_options options_;
  std::string git_dir_;
  std::shared_ptr<ObjectStore> store_;  // read by every worker's handle before the library
  UnreadableObjects* unreadable_;
  std::vector<Worker> workers_;
  bool runs_apart_ = false;
  // Whether the patches are made under the file's path: only where attributes may give the path
  // a diff driver of its own (the library's lookup costs the square of the path's depth).
  bool patch_under_path_ = true;
};

// The units of one version, or none when it cannot be read, is binary or is not UTF-8 text.
// With `reader` (the engine's, of `repo`), binary is judged from the version's first bytes and
// only text is read whole; what cannot be read is noted in `unreadable`.
std::optional<std::vector<Entity>> read_version_units(git_repository* repo, ObjectReader* reader,
                                                      const git_oid& id, std::string_view path,
                                                      UnreadableObjects* unreadable = nullptr);

}  // namespace quarn::analyzer
