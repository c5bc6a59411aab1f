#pragma once
// Owning handles for libgit2 objects, and the text of the library's last error.
#include <git2.h>

#include <cstring>
#include <memory>
#include <string>

namespace quarn::analyzer {

template <class T, void (*Free)(T*)>
struct GitDeleter {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using GitPtr = std::unique_ptr<T, GitDeleter<T, Free>>;

using RepositoryPtr = GitPtr<git_repository, git_repository_free>;
using ObjectPtr = GitPtr<git_object, git_object_free>;
using ReferencePtr = GitPtr<git_reference, git_reference_free>;
using RevwalkPtr = GitPtr<git_revwalk, git_revwalk_free>;
using CommitPtr = GitPtr<git_commit, git_commit_free>;
using TreePtr = GitPtr<git_tree, git_tree_free>;
using DiffPtr = GitPtr<git_diff, git_diff_free>;
using IndexPtr = GitPtr<git_index, git_index_free>;
using ConflictIteratorPtr = GitPtr<git_index_conflict_iterator, git_index_conflict_iterator_free>;

// A value the library fills with memory of its own (a buffer, a merge result), released with
// the holder.
template <class T, void (*Dispose)(T*)>
struct GitValue {
  T value{};
  GitValue() = default;
  ~GitValue() { Dispose(&value); }
  GitValue(const GitValue&) = delete;
  GitValue& operator=(const GitValue&) = delete;
};
using GitBuffer = GitValue<git_buf, git_buf_dispose>;
using MergeFileResult = GitValue<git_merge_file_result, git_merge_file_result_free>;

struct OidHash {
  size_t operator()(const git_oid& id) const {
    size_t h;
    std::memcpy(&h, id.id, sizeof h);
    return h;
  }
};
struct OidEqual {
  bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b); }
};

// The message of the last libgit2 error on this thread, unchanged; read it right after the
// failing call.
inline std::string git_error_text() {
  const git_error* e = git_error_last();
  return e && e->message ? std::string(e->message) : std::string("unknown error");
}

// libgit2 keeps a reference count of initialisations; every user holds one for its lifetime.
// Each holder makes sure the library-wide settings the engine relies on are in force (among
// them the repository extensions it reads beyond the library's own).
class GitLibrary {
 public:
  GitLibrary();
  ~GitLibrary();
  GitLibrary(const GitLibrary&) = delete;
  GitLibrary& operator=(const GitLibrary&) = delete;
};

}  // namespace quarn::analyzer
