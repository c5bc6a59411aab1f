#include "analyzer/repository_state.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "analyzer/collect/objects.h"
#include "analyzer/git_ptr.h"
#include "common/files.h"

namespace quarn::analyzer {
namespace {

using ConfigPtr = GitPtr<git_config, git_config_free>;
using ConfigIteratorPtr = GitPtr<git_config_iterator, git_config_iterator_free>;

// Calls `visit` with every entry (its name lower-cased but for a subsection) until it answers
// true. The library's own name patterns are not used: its regular expressions leak memory.
template <class Visit>
bool any_entry(git_config* config, Visit visit) {
  git_config_iterator* raw = nullptr;
  if (git_config_iterator_new(&raw, config) < 0) return false;
  const ConfigIteratorPtr entries(raw);
  git_config_entry* entry = nullptr;
  while (git_config_next(&entry, entries.get()) == 0) {
    if (entry->name && visit(std::string_view(entry->name), *entry)) return true;
  }
  return false;
}

constexpr std::string_view kExtensions = "extensions.";

bool is_true(const git_config_entry& entry) {
  int value = 0;
  return entry.value && git_config_parse_bool(&value, entry.value) == 0 && value != 0;
}

// The folder whose configuration holds the repository's format: a linked worktree's folder
// names the common one in its "commondir" file.
std::string common_folder(const std::string& git_dir) {
  constexpr std::size_t kMostBytes = 4096;
  auto named = read_regular_file(git_dir + "commondir", RegularFileRules{kMostBytes});
  if (!named) return git_dir;
  std::string common = std::move(named).value();
  while (!common.empty() && (common.back() == '\n' || common.back() == '\r')) common.pop_back();
  if (common.empty()) return git_dir;
  if (common.front() != '/') common = git_dir + common;
  if (common.back() != '/') common += '/';
  return common;
}

// Whether a pack of the repository's object folder came from a promisor remote.
bool has_promisor_pack(git_repository* repo) {
  std::error_code ec;
  const std::filesystem::path packs =
      std::filesystem::path(git_repository_commondir(repo)) / "objects" / "pack";
  for (auto it = std::filesystem::directory_iterator(packs, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".promisor") return true;
  }
  return false;
}

}  // namespace

bool is_partial_clone(git_repository* repo) {
  git_config* raw = nullptr;
  bool partial = false;
  if (git_repository_config(&raw, repo) == 0) {
    const ConfigPtr config(raw);
    partial = any_entry(config.get(), [](std::string_view name, const git_config_entry& entry) {
      return name == "extensions.partialclone" ||
             (name.starts_with("remote.") && name.ends_with(".promisor") && is_true(entry));
    });
  }
  git_error_clear();
  return partial || has_promisor_pack(repo);
}

std::optional<std::string> unreadable_extension(const std::string& git_dir) {
  git_config* raw = nullptr;
  const std::string path = common_folder(git_dir) + "config";
  if (git_config_open_ondisk(&raw, path.c_str()) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  const ConfigPtr config(raw);
  // Extensions count only from format version 1 on, in git and in the library alike.
  int32_t version = 0;
  if (git_config_get_int32(&version, config.get(), "core.repositoryformatversion") < 0 ||
      version < 1) {
    git_error_clear();
    return std::nullopt;
  }
  git_strarray known{};
  if (git_libgit2_opts(GIT_OPT_GET_EXTENSIONS, &known) < 0) return std::nullopt;
  std::optional<std::string> found;
  any_entry(config.get(), [&](std::string_view name, const git_config_entry& entry) {
    if (!name.starts_with(kExtensions)) return false;
    for (size_t i = 0; i < known.count; ++i) {
      if (name.substr(kExtensions.size()) == known.strings[i]) return false;
    }
    found = std::string(name) + " = " + (entry.value ? entry.value : "");
    return true;
  });
  git_strarray_dispose(&known);
  git_error_clear();
  return found;
}

std::string missing_object_text(const std::string& missing, bool partial) {
  return std::string(partial ? "this repository is a partial clone that lacks"
                             : "this repository lacks") +
         " objects the analysis needs (object " + missing +
         " is missing): clone the repository again without `--filter`, or fetch them with "
         "`git fetch --refetch --no-filter` (git 2.36 or later)";
}

std::string damaged_repository_text(const std::string& what,
                                    const std::vector<DamagedFile>& files) {
  std::string text = "this repository is damaged: " + what;
  for (const DamagedFile& file : files) {
    text += ", and '" + file.path + "' cannot be used (" + file.reason + ")";
  }
  return text + "; `git fsck --full` tells what else is damaged";
}

std::string shallow_clone_text(const std::string& library_message) {
  return "this repository is a shallow clone that holds only part of its history: "
         "`git fetch --unshallow` gives the analysis the rest (" +
         library_message + ")";
}

std::string history_error(git_repository* repo, const UnreadableObjects& unreadable,
                          const std::optional<std::string>& failure) {
  const std::optional<UnreadableObjects::Noted> noted = unreadable.first();
  const bool damaged = noted && noted->trouble.kind == ObjectTrouble::Kind::damaged;
  // A shallow clone's history ends in commits it does not hold: that is what is missing.
  if (!damaged && (failure || noted) && git_repository_is_shallow(repo) == 1) {
    return shallow_clone_text(failure ? *failure : "object " + noted->hex() + " is missing");
  }
  if (!noted) return failure.value_or(std::string());
  if (damaged) {
    return damaged_repository_text("object " + noted->hex() + " cannot be read from '" +
                                       noted->trouble.file + "' (" + noted->trouble.reason + ")",
                                   {});
  }
  // A pack whose index is damaged is not read, and its objects seem missing; a commit-graph
  // file that names a commit the repository lacks is damaged itself. Either tells more than a
  // partial clone's missing object would.
  const std::shared_ptr<ObjectStore> store = ObjectStore::open(repo, 0);
  const std::vector<DamagedFile>& files = store->damaged_files();
  std::string what = "object " + noted->hex() + " is missing";
  uint32_t position = 0;
  const auto& graph = store->commit_graph();
  const bool graph_names_it = graph && graph->find(noted->id, position);
  if (graph_names_it) what += ", though the commit-graph file '" + graph->path() + "' names it";
  if (files.empty() && !graph_names_it && is_partial_clone(repo)) {
    return missing_object_text(noted->hex(), true);
  }
  return damaged_repository_text(what, files);
}

}  // namespace quarn::analyzer
