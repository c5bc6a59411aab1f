#include "analyzer/attribute_files.h"

#include <limits.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "analyzer/git_ptr.h"
#include "common/files.h"

namespace quarn::analyzer {
namespace {

// Attribute files of more than this are taken to name anything.
constexpr std::size_t kMostBytes = std::size_t{16} << 20;
constexpr std::string_view kFileName = ".gitattributes";

// The text of the file at `path`: empty when there is none, nothing when it is there but cannot
// be read.
std::optional<std::string> read_if_there(const std::string& path) {
  struct stat st {};
  if (path.size() >= PATH_MAX || stat(path.c_str(), &st) != 0) return std::string();
  auto text = read_regular_file(path, RegularFileRules{kMostBytes});
  if (!text) return std::nullopt;
  return std::move(text).value();
}

bool mentions(std::string_view text, std::string_view attribute) {
  return text.find(attribute) != std::string_view::npos ||
         text.find("binary") != std::string_view::npos ||
         text.find("[attr]") != std::string_view::npos;
}

std::string search_path(int level) {
  git_buf buf = GIT_BUF_INIT;
  std::string out;
  if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &buf) == 0 && buf.ptr) out = buf.ptr;
  git_buf_dispose(&buf);
  git_error_clear();
  return out;
}

}  // namespace

AttributeFiles::AttributeFiles(git_repository* repo) {
  if (const char* work_tree = git_repository_workdir(repo)) work_tree_ = work_tree;
  std::vector<std::string> files;
  if (const char* git_dir = git_repository_commondir(repo)) {
    files.push_back(std::string(git_dir) + "info/attributes");
  }
  // core.attributesFile, else the user's own file; then the system's.
  git_config* raw = nullptr;
  std::string configured;
  if (git_repository_config_snapshot(&raw, repo) == 0) {
    const GitPtr<git_config, git_config_free> config(raw);
    git_buf buf = GIT_BUF_INIT;
    if (git_config_get_path(&buf, config.get(), "core.attributesFile") == 0 && buf.ptr) {
      configured = buf.ptr;
    }
    git_buf_dispose(&buf);
  }
  git_error_clear();
  if (const std::string xdg = search_path(GIT_CONFIG_LEVEL_XDG);
      configured.empty() && !xdg.empty()) {
    configured = xdg + "/attributes";
  }
  if (!configured.empty()) files.push_back(configured);
  const std::string system_paths = search_path(GIT_CONFIG_LEVEL_SYSTEM);
  std::string_view system = system_paths;
  // A search path may hold several folders, separated as PATH is.
  while (!system.empty()) {
    const std::size_t colon = system.find(':');
    const std::string dir(system.substr(0, colon));
    if (!dir.empty()) files.push_back(dir + "/gitattributes");
    system = colon == std::string_view::npos ? std::string_view() : system.substr(colon + 1);
  }
  for (const std::string& file : files) {
    std::optional<std::string> text = read_if_there(file);
    if (!text) {
      unknown_ = true;
    } else if (!text->empty()) {
      global_.push_back(std::move(*text));
    }
  }

  git_index* index = nullptr;
  if (git_repository_index(&index, repo) == 0) {
    const GitPtr<git_index, git_index_free> held(index);
    for (std::size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
      const git_index_entry* entry = git_index_get_byindex(index, i);
      const std::string_view path = entry && entry->path ? entry->path : "";
      if (!path.ends_with(kFileName) ||
          (path.size() > kFileName.size() && path[path.size() - kFileName.size() - 1] != '/')) {
        continue;
      }
      git_blob* blob = nullptr;
      if (git_blob_lookup(&blob, repo, &entry->id) != 0) {
        in_index_.push_back({std::string(path.substr(0, path.size() - kFileName.size())),
                             std::string("[attr]")});  // unreadable: may name anything
        continue;
      }
      const GitPtr<git_blob, git_blob_free> held_blob(blob);
      in_index_.push_back({std::string(path.substr(0, path.size() - kFileName.size())),
                           std::string(static_cast<const char*>(git_blob_rawcontent(blob)),
                                       static_cast<std::size_t>(git_blob_rawsize(blob)))});
    }
  }
  git_error_clear();
}

bool AttributeFiles::may_set(std::string_view attribute, std::string_view path) const {
  if (unknown_) return true;
  for (const std::string& text : global_) {
    if (mentions(text, attribute)) return true;
  }
  for (const Folder& f : in_index_) {
    if (path.starts_with(f.folder) && mentions(f.text, attribute)) return true;
  }
  if (work_tree_.empty()) return false;
  // The work tree's files along the path, the root's first; beyond the longest path the system
  // opens, the library can read none either.
  std::string file = work_tree_;
  for (std::size_t at = 0;;) {
    const std::size_t folder_end = file.size();
    file.append(kFileName);
    if (file.size() >= PATH_MAX) break;
    const std::optional<std::string> text = read_if_there(file);
    if (!text || mentions(*text, attribute)) return true;
    file.resize(folder_end);
    const std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) break;
    file.append(path.substr(at, slash + 1 - at));
    at = slash + 1;
  }
  return false;
}

}  // namespace quarn::analyzer
