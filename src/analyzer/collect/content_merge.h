#pragma once
// The content merge of a file both sides of a merge changed, as the engine asks the library's
// merge for it. The library's own text merge stores whatever it merged as a blob, and reads the
// three versions through its object database; the engine only asks whether the file conflicts.
// So its merge driver reads the versions through the engine's object reader, hands them to the
// library's file merge (the same merge the text driver runs, with the same options), keeps the
// answer and drops the merged text; where the two sides' changes provably lie apart it answers
// "clean" without that merge. A long-lived branch brings the same three versions of a file into
// merge after merge: the answers are kept across merges and threads.
#include <git2.h>
#include <git2/sys/merge.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "analyzer/collect/objects.h"

namespace quarn::analyzer {

// Whether the content merge of three versions of a file conflicts, by their ids; shared.
class ContentMergeAnswers {
 public:
  struct Versions {
    git_oid ancestor{};  // zero when the file has no common version
    git_oid ours{};
    git_oid theirs{};
    bool operator==(const Versions& o) const;
  };
  // False when the versions were not merged yet.
  bool find(const Versions& versions, bool& conflicts);
  void keep(const Versions& versions, bool conflicts);

 private:
  struct Hash {
    size_t operator()(const Versions& v) const;
  };
  // Beyond this many, new answers are no longer kept: a few megabytes at most.
  static constexpr size_t kMostKept = size_t{1} << 18;
  std::mutex mutex_;
  std::unordered_map<Versions, bool, Hash> answers_;
};

// The engine's merge driver for one repository handle (one thread): registered with the
// library under a name of its own for its lifetime.
class ContentMergeDriver {
 public:
  // `answers` may be null: nothing is kept across merges.
  ContentMergeDriver(ObjectReader& objects, ContentMergeAnswers* answers);
  ~ContentMergeDriver();
  ContentMergeDriver(const ContentMergeDriver&) = delete;
  ContentMergeDriver& operator=(const ContentMergeDriver&) = delete;

  // The name to give the library's merge as its default driver; null when the driver could not
  // be registered (the library's own text merge then runs).
  const char* name() const { return registered_ ? name_.c_str() : nullptr; }

 private:
  struct Registration {
    git_merge_driver driver;  // first: the library hands back this address
    ContentMergeDriver* self;
  };
  static int apply(git_merge_driver* driver, const char** path_out, uint32_t* mode_out,
                   git_buf* merged_out, const char* filter_name,
                   const git_merge_driver_source* src);
  int merge(const char** path_out, uint32_t* mode_out, git_buf* merged_out, const char* filter_name,
            const git_merge_driver_source* src);

  ObjectReader& objects_;
  ContentMergeAnswers* answers_;
  Registration registration_{};
  std::string name_;
  bool registered_ = false;
};

}  // namespace quarn::analyzer
