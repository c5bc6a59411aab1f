#include "analyzer/split/versions.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <system_error>
#include <thread>

#include "analyzer/attribute_files.h"
#include "analyzer/split/unit_finder.h"
#include "common/cores.h"
#include "common/utf8.h"

namespace quarn::analyzer {

// What a version's first bytes tell, read without the rest: a version of gigabytes is judged
// for what its start costs, and only text is read whole.
struct VersionStart {
  bool readable = false;
  bool binary = false;  // the library's test of a blob's content: no units
  bool nul = false;     // the library's test of a diff's side: its patch has no lines
};

namespace {

using BlobPtr = GitPtr<git_blob, git_blob_free>;
using PatchPtr = GitPtr<git_patch, git_patch_free>;

// Below this many changes per worker, another thread costs more than it saves.
constexpr std::size_t kChangesPerWorker = 8;
// Consecutive changes usually chain (one's old side is the next one's new side), so a worker
// takes them in runs and keeps its last few blobs.
constexpr std::size_t kChangesPerRun = 16;
constexpr std::size_t kKeptBlobs = 4;
// Versions of one file are deltas of each other; the bases read for one serve the next ones.
constexpr std::size_t kVersionCacheBytes = std::size_t{128} << 20;

// The bytes at a version's start that the library's binary tests read.
constexpr std::size_t kBinaryTestBytes = 8000;

VersionStart judge_start(ObjectReader& reader, const git_oid& id, UnreadableObjects* unreadable) {
  VersionStart out;
  uint64_t size = 0;
  ObjectTrouble trouble;
  const ObjectData data = reader.read_start(id, GIT_OBJECT_BLOB, kBinaryTestBytes, size, trouble);
  git_error_clear();
  if (!data) {
    if (unreadable) unreadable->note(id, trouble);
    return out;
  }
  const std::size_t tested = std::min(data->size(), kBinaryTestBytes);
  out.readable = true;
  out.binary = git_blob_data_is_binary(data->data(), tested) != 0;
  out.nul = std::string_view(data->data(), tested).find('\0') != std::string_view::npos;
  return out;
}

// The same from a whole blob, for a handle without the engine's reader.
VersionStart judge_blob(const git_blob* blob) {
  const auto size = static_cast<std::size_t>(git_blob_rawsize(blob));
  const std::string_view start(static_cast<const char*>(git_blob_rawcontent(blob)),
                               std::min(size, kBinaryTestBytes));
  return VersionStart{true, git_blob_is_binary(blob) != 0,
                      start.find('\0') != std::string_view::npos};
}

// The text of a version, or none when it is binary or not UTF-8.
std::optional<std::string_view> text_of_blob(const git_blob* blob) {
  if (git_blob_is_binary(blob) != 0) return std::nullopt;
  const auto* data = static_cast<const char*>(git_blob_rawcontent(blob));
  const auto size = static_cast<std::size_t>(git_blob_rawsize(blob));
  const std::string_view text(data, data == nullptr ? 0 : size);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

struct VersionReader::Worker {
  struct Kept {
    git_oid id{};
    VersionStart start;
    BlobPtr blob;  // loaded once its whole text is needed
    uint64_t used = 0;
  };

  RepositoryPtr own;
  git_repository* repo = nullptr;  // null until opened, and when opening failed
  ObjectReader* reader = nullptr;  // of `own`
  bool tried = false;
  std::array<Kept, kKeptBlobs> kept{};
  std::optional<UnitFinder> finder;  // made on first use, for the path of the replay
  uint64_t uses = 0;

  bool open(const std::string& git_dir, const std::shared_ptr<ObjectStore>& store,
            UnreadableObjects* unreadable) {
    if (!tried) {
      tried = true;
      if (!git_dir.empty() && store) {
        own = open_with_reader(git_dir, store, &reader, unreadable);
        repo = own.get();
        if (!own) reader = nullptr;
      }
      git_error_clear();
    }
    return repo != nullptr;
  }

  // The version, from the last few this worker used or judged anew; null when it cannot be
  // read. Judging drops the least recently used one.
  Kept* version(const git_oid& id, UnreadableObjects* unreadable) {
    ++uses;
    Kept* oldest = &kept[0];
    for (Kept& k : kept) {
      if (k.start.readable && git_oid_equal(&k.id, &id)) {
        k.used = uses;
        return &k;
      }
      if (k.used < oldest->used) oldest = &k;
    }
    oldest->id = id;
    oldest->blob.reset();
    oldest->used = uses;
    oldest->start = VersionStart{};
    if (reader) {
      oldest->start = judge_start(*reader, id, unreadable);
    } else if (git_blob* raw = nullptr; git_blob_lookup(&raw, repo, &id) == 0) {
      oldest->blob.reset(raw);
      oldest->start = judge_blob(raw);
    }
    return oldest->start.readable ? oldest : nullptr;
  }

  // The version's whole blob; null when it cannot be loaded.
  git_blob* whole(Kept& k) {
    if (!k.blob) {
      git_blob* raw = nullptr;
      if (git_blob_lookup(&raw, repo, &k.id) != 0) return nullptr;
      k.blob.reset(raw);
    }
    return k.blob.get();
  }

  // `patch_path`: the path the patch is made under, or null (no diff driver of its own).
  ChangeRead read(const ChangeWork& work, std::string_view path, const char* patch_path,
                  const git_diff_options& options, UnreadableObjects* unreadable) {
    ChangeRead out;
    if (!work.read_units && !work.diff) return out;
    Kept* new_version = version(work.change.new_id, unreadable);
    if (new_version == nullptr) return out;
    if (work.read_units) {
      git_blob* blob = new_version->start.binary ? nullptr : whole(*new_version);
      if (blob != nullptr) {
        if (const auto text = text_of_blob(blob)) {
          if (!finder) finder.emplace(path);
          out.units = finder->units(*text);
        }
      }
      if (!out.units || out.units->empty()) return out;
    }
    // A side with a NUL among its first bytes makes the patch binary: it has no lines.
    if (!work.diff || new_version->start.nul) return out;
    Kept* old_version = nullptr;
    if (!git_oid_is_zero(&work.change.old_id)) {
      old_version = version(work.change.old_id, unreadable);
      if (old_version == nullptr || old_version->start.nul) return out;
      // The old side was judged without dropping the new one: the least recently used went.
    }
    git_blob* new_blob = whole(*new_version);
    git_blob* old_blob = old_version ? whole(*old_version) : nullptr;
    if (new_blob == nullptr || (old_version && old_blob == nullptr)) return out;
    git_patch* raw = nullptr;
    if (git_patch_from_blobs(&raw, old_blob, patch_path, new_blob, patch_path, &options) != 0 ||
        raw == nullptr) {
      return out;
    }
    const PatchPtr patch(raw);
    const std::size_t hunks = git_patch_num_hunks(patch.get());
    for (std::size_t h = 0; h < hunks; ++h) {
      const git_diff_hunk* hunk = nullptr;
      std::size_t hunk_lines = 0;
      if (git_patch_get_hunk(&hunk, &hunk_lines, patch.get(), h) != 0) continue;
      const uint64_t start = hunk->new_start > 0 ? static_cast<uint64_t>(hunk->new_start) : 1;
      const uint64_t count = hunk->new_lines > 0 ? static_cast<uint64_t>(hunk->new_lines) : 1;
      out.lines.push_back(LineRange{start, start + count - 1});
    }
    return out;
  }
};

std::optional<std::vector<Entity>> read_version_units(git_repository* repo, ObjectReader* reader,
                                                      const git_oid& id, std::string_view path,
                                                      UnreadableObjects* unreadable) {
  if (reader) {
    const VersionStart start = judge_start(*reader, id, unreadable);
    if (!start.readable || start.binary) return std::nullopt;
  }
  git_blob* raw = nullptr;
  if (git_blob_lookup(&raw, repo, &id) != 0) return std::nullopt;
  const BlobPtr blob(raw);
  const auto text = text_of_blob(blob.get());
  if (!text) return std::nullopt;
  return extract_entities(path, *text);
}

unsigned threads_beside_walk(unsigned wanted) {
  if (wanted != 0) return wanted;
  return std::max(2u, usable_cores() - 1);
}

VersionReader::VersionReader(git_repository* repo, std::string_view path,
                             const git_diff_options& options, unsigned threads,
                             UnreadableObjects* unreadable)
    : path_(path), options_(options), unreadable_(unreadable) {
  // A patch of two blobs has no use for the pathspec.
  options_.pathspec = {nullptr, 0};
  if (const char* dir = git_repository_path(repo)) git_dir_ = dir;
  store_ = ObjectStore::open(repo, kVersionCacheBytes);
  patch_under_path_ = AttributeFiles(repo).may_make_patches_binary(path_);
  threads = threads_beside_walk(threads);
  workers_.resize(threads);
  if (workers_[0].open(git_dir_, store_, unreadable_)) {
    runs_apart_ = threads > 1;
  } else {
    workers_[0].repo = repo;
    workers_[0].tried = true;
  }
}

VersionReader::~VersionReader() = default;

// The calling thread is the first worker; the others start on threads of their own, and one
// that cannot open its handle leaves its share to the rest.
std::vector<ChangeRead> VersionReader::read(std::span<const ChangeWork> work) {
  std::vector<ChangeRead> results(work.size());
  std::atomic<std::size_t> next{0};
  const auto run = [&](Worker& worker) {
    for (std::size_t begin;
         (begin = next.fetch_add(kChangesPerRun, std::memory_order_relaxed)) < work.size();) {
      const std::size_t end = std::min(work.size(), begin + kChangesPerRun);
      for (std::size_t i = begin; i < end; ++i) {
        results[i] = worker.read(work[i], path_, patch_under_path_ ? path_.c_str() : nullptr,
                                 options_, unreadable_);
      }
    }
  };
  const std::size_t wanted = std::min(workers_.size(), work.size() / kChangesPerWorker);
  std::vector<std::jthread> threads;
  for (std::size_t w = 1; w < wanted; ++w) {
    try {
      threads.emplace_back([&, w] {
        if (workers_[w].open(git_dir_, store_, unreadable_)) run(workers_[w]);
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running and this one share the work
    }
  }
  run(workers_[0]);
  threads.clear();  // joins
  return results;
}

}  // namespace quarn::analyzer
