#include "analyzer/split/versions.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <system_error>
#include <thread>

#include "analyzer/split/unit_finder.h"
#include "common/utf8.h"

namespace quarn::analyzer {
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
    BlobPtr blob;
    uint64_t used = 0;
  };

  RepositoryPtr own;
  git_repository* repo = nullptr;  // null until opened, and when opening failed
  bool tried = false;
  std::array<Kept, kKeptBlobs> kept{};
  std::optional<UnitFinder> finder;  // made on first use, for the path of the replay
  uint64_t uses = 0;

  bool open(const std::string& git_dir, const std::shared_ptr<ObjectStore>& store,
            MissingObjects* missing) {
    if (!tried) {
      tried = true;
      if (!git_dir.empty() && store) {
        own = open_with_reader(git_dir, store, nullptr, missing);
        repo = own.get();
      }
      git_error_clear();
    }
    return repo != nullptr;
  }

  // The blob, from the last few this worker used or from the repository; null when it cannot
  // be loaded. Loading drops the least recently used one, so the two blobs of a change stay.
  git_blob* blob(const git_oid& id) {
    ++uses;
    Kept* oldest = &kept[0];
    for (Kept& k : kept) {
      if (k.blob && git_oid_equal(&k.id, &id)) {
        k.used = uses;
        return k.blob.get();
      }
      if (k.used < oldest->used) oldest = &k;
    }
    git_blob* raw = nullptr;
    if (git_blob_lookup(&raw, repo, &id) != 0) return nullptr;
    oldest->id = id;
    oldest->blob.reset(raw);
    oldest->used = uses;
    return raw;
  }

  ChangeRead read(const ChangeWork& work, std::string_view path, const git_diff_options& options) {
    ChangeRead out;
    if (!work.read_units && !work.diff) return out;
    git_blob* new_blob = blob(work.change.new_id);
    if (work.read_units) {
      if (new_blob != nullptr) {
        if (const auto text = text_of_blob(new_blob)) {
          if (!finder) finder.emplace(path);
          out.units = finder->units(*text);
        }
      }
      if (!out.units || out.units->empty()) return out;
    }
    if (!work.diff || new_blob == nullptr) return out;
    git_blob* old_blob = nullptr;
    if (!git_oid_is_zero(&work.change.old_id)) {
      old_blob = blob(work.change.old_id);
      if (old_blob == nullptr) return out;
    }
    const std::string path_text(path);
    git_patch* raw = nullptr;
    if (git_patch_from_blobs(&raw, old_blob, path_text.c_str(), new_blob, path_text.c_str(),
                             &options) != 0 ||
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

std::optional<std::vector<Entity>> read_version_units(git_repository* repo, const git_oid& id,
                                                      std::string_view path) {
  git_blob* raw = nullptr;
  if (git_blob_lookup(&raw, repo, &id) != 0) return std::nullopt;
  const BlobPtr blob(raw);
  const auto text = text_of_blob(blob.get());
  if (!text) return std::nullopt;
  return extract_entities(path, *text);
}

VersionReader::VersionReader(git_repository* repo, std::string_view path,
                             const git_diff_options& options, unsigned threads,
                             MissingObjects* missing)
    : path_(path), options_(options), missing_(missing) {
  // A patch of two blobs has no use for the pathspec.
  options_.pathspec = {nullptr, 0};
  if (const char* dir = git_repository_path(repo)) git_dir_ = dir;
  store_ = ObjectStore::open(repo, kVersionCacheBytes);
  // By default one core is left to the walk, which goes on while the versions are read.
  if (threads == 0) threads = std::max(2u, std::max(1u, std::thread::hardware_concurrency()) - 1);
  workers_.resize(threads);
  if (workers_[0].open(git_dir_, store_, missing_)) {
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
      for (std::size_t i = begin; i < end; ++i) results[i] = worker.read(work[i], path_, options_);
    }
  };
  const std::size_t wanted = std::min(workers_.size(), work.size() / kChangesPerWorker);
  std::vector<std::jthread> threads;
  for (std::size_t w = 1; w < wanted; ++w) {
    try {
      threads.emplace_back([&, w] {
        if (workers_[w].open(git_dir_, store_, missing_)) run(workers_[w]);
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
