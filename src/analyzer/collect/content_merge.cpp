/*
 * Decides whether a file's three versions conflict when merged, and drops the merged text. The
 * library calls apply(), which finds the driver object behind the registration and hands over to
 * merge(). That tries the cheapest source first: a kept answer, then the test for changes lying
 * apart, then the library's file merge, whose verdict is kept in turn. A missing side or an
 * unreadable version goes to the library's text driver instead.
 */
#include "analyzer/collect/content_merge.h"

#include <cstdio>
#include <cstring>

#include "analyzer/collect/apart_changes.h"

namespace quarn::analyzer {
namespace {

// The library's choice of the merged file's path and mode, for a clean merge.
const char* best_path(const char* ancestor, const char* ours, const char* theirs) {
  // With no ancestor there is no telling which side renamed, so only a path both sides share is
  // taken.
  if (!ancestor) return ours && theirs && std::strcmp(ours, theirs) == 0 ? ours : nullptr;
  // The side that moved away from the ancestor wins: a.c, a.c and b.c give b.c. Null comes out
  // when both sides renamed the file.
  if (ours && std::strcmp(ancestor, ours) == 0) return theirs;
  if (theirs && std::strcmp(ancestor, theirs) == 0) return ours;
  return nullptr;
}

uint32_t best_mode(uint32_t ancestor, uint32_t ours, uint32_t theirs) {
  // Mode 0 stands for no ancestor; one executable side is then enough to make the result
  // executable.
  if (!ancestor) {
    return ours == GIT_FILEMODE_BLOB_EXECUTABLE || theirs == GIT_FILEMODE_BLOB_EXECUTABLE
               ? GIT_FILEMODE_BLOB_EXECUTABLE
               : GIT_FILEMODE_BLOB;
  }
  // The changed side wins, and ours when both changed: ancestor 100644, ours 100644 and theirs
  // 100755 give 100755.
  if (ours && theirs) return ancestor == ours ? theirs : ours;
  return 0;
}

// Whether the given file options leave the line diff at the library's default: the test of
// changes lying apart holds for that diff only. Styles, the favoured side and the joining of
// nearby conflicts matter only where the sides conflict.
bool default_line_diff(const git_merge_file_options* given) {
  constexpr unsigned kOutputOnly = GIT_MERGE_FILE_STYLE_MERGE | GIT_MERGE_FILE_STYLE_DIFF3 |
                                   GIT_MERGE_FILE_STYLE_ZDIFF3 | GIT_MERGE_FILE_SIMPLIFY_ALNUM |
                                   GIT_MERGE_FILE_ACCEPT_CONFLICTS;
  // Any flag left after masking, such as one that ignores whitespace, can change which lines count
  // as changed, so it rules the shortcut out.
  return !given || (given->flags & ~kOutputOnly) == 0;
}

// The result borrows the path and the bytes, so `entry` and `content` must outlive the merge that
// uses it.
git_merge_file_input input_of(const git_index_entry& entry, const ObjectBytes& content) {
  git_merge_file_input in = GIT_MERGE_FILE_INPUT_INIT;
  in.ptr = content.data();
  in.size = content.size();
  in.path = entry.path;
  in.mode = entry.mode;
  return in;
}

}  // namespace

bool ContentMergeAnswers::Versions::operator==(const Versions& o) const {
  return git_oid_equal(&ancestor, &o.ancestor) && git_oid_equal(&ours, &o.ours) &&
         git_oid_equal(&theirs, &o.theirs);
}

// Ids are hashes already, so their leading bytes are spread well enough. The two different
// multipliers make the order count: with a plain xor, swapped sides would collide and equal sides
// would cancel out.
size_t ContentMergeAnswers::Hash::operator()(const Versions& v) const {
  size_t a;
  size_t b;
  size_t c;
  std::memcpy(&a, v.ancestor.id, sizeof a);
  std::memcpy(&b, v.ours.id, sizeof b);
  std::memcpy(&c, v.theirs.id, sizeof c);
  return a ^ (b * 0x9e3779b97f4a7c15u) ^ (c * 0xc2b2ae3d27d4eb4fu);
}

// On a miss `conflicts` is left as it was.
bool ContentMergeAnswers::find(const Versions& versions, bool& conflicts) {
  std::lock_guard lock(mutex_);
  auto it = answers_.find(versions);
  if (it == answers_.end()) return false;
  conflicts = it->second;
  return true;
}

void ContentMergeAnswers::keep(const Versions& versions, bool conflicts) {
  std::lock_guard lock(mutex_);
  // emplace leaves an existing entry alone, so two threads that worked out the same versions do no
  // harm. At 262144 entries additions stop, while find() goes on serving those held.
  if (answers_.size() < kMostKept) answers_.emplace(versions, conflicts);
}

ContentMergeDriver::ContentMergeDriver(ObjectReader& objects, ContentMergeAnswers* answers)
    : objects_(objects), answers_(answers) {
  registration_.driver.version = GIT_MERGE_DRIVER_VERSION;
  registration_.driver.apply = &ContentMergeDriver::apply;
  registration_.self = this;
  char name[64];
  // The object's address keeps the names of drivers alive at the same time distinct.
  std::snprintf(name, sizeof name, "quarn-content-merge-%p", static_cast<void*>(this));
  name_ = name;
  registered_ = git_merge_driver_register(name_.c_str(), &registration_.driver) == 0;
  git_error_clear();
}

ContentMergeDriver::~ContentMergeDriver() {
  // The library holds a pointer into this object, so the entry must go before the object does.
  if (registered_) git_merge_driver_unregister(name_.c_str());
}

int ContentMergeDriver::apply(git_merge_driver* driver, const char** path_out, uint32_t* mode_out,
                              git_buf* merged_out, const char* filter_name,
                              const git_merge_driver_source* src) {
  // The cast holds because `driver` is the first member of Registration.
  return reinterpret_cast<Registration*>(driver)->self->merge(path_out, mode_out, merged_out,
                                                              filter_name, src);
}

int ContentMergeDriver::merge(const char** path_out, uint32_t* mode_out, git_buf* merged_out,
                              const char* filter_name, const git_merge_driver_source* src) {
  const git_index_entry* ancestor = git_merge_driver_source_ancestor(src);
  const git_index_entry* ours = git_merge_driver_source_ours(src);
  const git_index_entry* theirs = git_merge_driver_source_theirs(src);
  const git_merge_file_options* given = git_merge_driver_source_file_options(src);
  // The library's text merge, for whatever this one does not read itself: its answer and its
  // error stand.
  const auto library_merge = [&]() -> int {
    git_merge_driver* text = git_merge_driver_lookup("text");
    if (!text) return GIT_PASSTHROUGH;  // the library then runs its text merge itself
    const int rc = text->apply(text, path_out, mode_out, merged_out, filter_name, src);
    if (rc == 0) merged_out->size = 0;  // the buffer is still the library's to free
    return rc;
  };
  if (!ours || !theirs) return library_merge();
  const bool accepts_conflicts = given && (given->flags & GIT_MERGE_FILE_ACCEPT_CONFLICTS);
  // A clean merge: what the text driver answers, without the merged text (the library stores
  // an empty blob, in memory).
  const auto clean = [&]() -> int {
    *path_out = best_path(ancestor ? ancestor->path : nullptr, ours->path, theirs->path);
    *mode_out = best_mode(ancestor ? ancestor->mode : 0, ours->mode, theirs->mode);
    return 0;
  };
  ContentMergeAnswers::Versions versions;
  if (ancestor) versions.ancestor = ancestor->id;
  versions.ours = ours->id;
  versions.theirs = theirs->id;
  bool conflicts = false;
  // The kept verdict is about content alone; whether conflicts are accepted is applied afterwards,
  // for each call.
  if (answers_ && answers_->find(versions, conflicts)) {
    return conflicts && !accepts_conflicts ? GIT_EMERGECONFLICT : clean();
  }
  ObjectData ancestor_text;
  if (ancestor && !(ancestor_text = objects_.read(ancestor->id, GIT_OBJECT_BLOB))) {
    return library_merge();
  }
  const ObjectData our_text = objects_.read(ours->id, GIT_OBJECT_BLOB);
  const ObjectData their_text = objects_.read(theirs->id, GIT_OBJECT_BLOB);
  if (!our_text || !their_text) return library_merge();
  if (ancestor && default_line_diff(given) &&
      changes_lie_apart(*ancestor_text, *our_text, *their_text)) {
    if (answers_) answers_->keep(versions, false);
    return clean();
  }
  git_error_clear();
  const git_merge_file_input ancestor_in =
      ancestor ? input_of(*ancestor, *ancestor_text) : git_merge_file_input{};
  const git_merge_file_input our_in = input_of(*ours, *our_text);
  const git_merge_file_input their_in = input_of(*theirs, *their_text);
  MergeFileResult result;
  const int rc =
      git_merge_file(&result.value, ancestor ? &ancestor_in : nullptr, &our_in, &their_in, given);
  // An error is no verdict, so nothing is kept and the same versions are tried afresh next time.
  if (rc < 0) return rc;
  conflicts = !result.value.automergeable;
  if (answers_) answers_->keep(versions, conflicts);
  return conflicts && !accepts_conflicts ? GIT_EMERGECONFLICT : clean();
}

}  // namespace quarn::analyzer
