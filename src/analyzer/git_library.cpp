#include <git2.h>

#include <cstddef>
#include <mutex>
#include <string_view>

#include "analyzer/git_ptr.h"

namespace quarn::analyzer {
namespace {

constexpr size_t kLibraryWindowBytes = size_t{16} << 20;
constexpr size_t kLibraryMappedBytes = size_t{64} << 20;

// Repository extensions the library does not know but the analysis reads all the same: it reads
// objects only. `git sparse-checkout` turns on per-worktree configuration, which changes nothing
// it reads; a partial clone may lack objects, which the analysis then names (repository_state.h);
// precious objects only keep git from pruning.
constexpr const char* kReadableExtensions[] = {"worktreeconfig", "partialclone", "preciousobjects"};

// Settings of the whole process that the library keeps across its shutdowns.
void apply_settings() {
  // The engine keeps its own bounded caches of what it reads. The library's object cache only
  // held trees the walk never asks the library for twice, and grew far beyond its nominal
  // limit: it is switched off.
  git_libgit2_opts(GIT_OPT_ENABLE_CACHING, 0);
  // Objects are taken as stored, as git itself reads them: the engine's own reader does not
  // hash every object again, and the library no longer does either.
  git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
  // Where the library still reads packs, it maps them in windows; keeping fewer of them mapped
  // keeps its pages out of this process.
  git_libgit2_opts(GIT_OPT_SET_MWINDOW_SIZE, kLibraryWindowBytes);
  git_libgit2_opts(GIT_OPT_SET_MWINDOW_MAPPED_LIMIT, kLibraryMappedBytes);
}

bool extensions_accepted() {
  git_strarray known{};
  if (git_libgit2_opts(GIT_OPT_GET_EXTENSIONS, &known) < 0) return false;
  size_t found = 0;
  for (const char* wanted : kReadableExtensions) {
    for (size_t i = 0; i < known.count; ++i) {
      if (std::string_view(known.strings[i]) == wanted) {
        ++found;
        break;
      }
    }
  }
  git_strarray_dispose(&known);
  return found == std::size(kReadableExtensions);
}

// Guards the library's start and end for every holder here: the list of accepted extensions is
// set while no other holder can be between its start and its use of the library.
std::mutex& library_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

GitLibrary::GitLibrary() {
  const std::lock_guard lock(library_mutex());
  git_libgit2_init();
  static std::once_flag applied;
  std::call_once(applied, apply_settings);
  // Unlike the settings above, the library forgets the accepted extensions when its last user
  // shuts it down: they are set again whenever they are missing. While any holder keeps the
  // library started they stay, so no holder's open can meet the list being replaced.
  if (!extensions_accepted()) {
    git_libgit2_opts(GIT_OPT_SET_EXTENSIONS, kReadableExtensions, std::size(kReadableExtensions));
  }
}

GitLibrary::~GitLibrary() {
  const std::lock_guard lock(library_mutex());
  git_libgit2_shutdown();
}

}  // namespace quarn::analyzer
