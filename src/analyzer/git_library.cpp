#include <git2.h>

#include <cstddef>
#include <mutex>

#include "analyzer/git_ptr.h"

namespace quarn::analyzer {
namespace {

constexpr size_t kLibraryWindowBytes = size_t{16} << 20;
constexpr size_t kLibraryMappedBytes = size_t{64} << 20;

// Settings of the whole process; the library keeps them across its shutdowns.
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

}  // namespace

GitLibrary::GitLibrary() {
  git_libgit2_init();
  static std::once_flag applied;
  std::call_once(applied, apply_settings);
}

}  // namespace quarn::analyzer
