/*
 * Answers, with doubt counted as yes, whether git attribute lines could give a path a merge driver
 * or make its patches binary. The constructor gathers once the texts that apply everywhere, the
 * .gitattributes files in the index and the names of binary diff drivers. Both public questions go
 * through one routine that picks the texts applying to the path and scans each line by line with
 * the path's bare file name. Work tree files are the exception: they are read from disk again at
 * each question, so edits there are seen, while index or configuration changes need a new object.
 */
#include "analyzer/attribute_files.h"

#include <fnmatch.h>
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
  // The stat tells a missing file from an unreadable one. Without it, each absent optional file
  // would come back as nothing and turn every answer into yes.
  if (path.size() >= PATH_MAX || stat(path.c_str(), &st) != 0) return std::string();
  auto text = read_regular_file(path, RegularFileRules{kMostBytes});
  if (!text) return std::nullopt;
  return std::move(text).value();
}

// Counting '\r' as blank keeps a CRLF ending out of the last word: "*.png -diff\r" yields "-diff".
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The next word of `line` from `at` on, blanks skipped.
std::string_view next_word(std::string_view line, std::size_t& at) {
  while (at < line.size() && is_blank(line[at])) ++at;
  // Leaves `at` just past the word, so repeated calls walk the line; an empty result means the
  // line is used up.
  const std::size_t start = at;
  while (at < line.size() && !is_blank(line[at])) ++at;
  return line.substr(start, at - start);
}

// The library's list of folders for a configuration level, or empty on failure.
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
  // The common directory is shared by linked work trees, and info/attributes lives there.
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
    int ignore_case = 0;
    if (git_config_get_bool(&ignore_case, config.get(), "core.ignoreCase") == 0) {
      ignore_case_ = ignore_case != 0;
    }
    // diff.<name>.binary, however its name is written.
    git_config_iterator* raw_entries = nullptr;
    if (git_config_iterator_new(&raw_entries, config.get()) == 0) {
      const GitPtr<git_config_iterator, git_config_iterator_free> entries(raw_entries);
      git_config_entry* entry = nullptr;
      while (git_config_next(&entry, entries.get()) == 0) {
        const std::string_view key = entry->name ? entry->name : "";
        int set = 0;
        // "diff." and ".binary" take 12 characters, so "diff.png.binary" (15) gives the 3
        // characters "png". The size test also keeps out "diff.binary", where both affixes share a
        // dot and the subtraction would wrap. Names are only added, so a later entry that turns a
        // driver off does not remove it.
        if (key.starts_with("diff.") && key.ends_with(".binary") && key.size() > 12 &&
            entry->value && git_config_parse_bool(&set, entry->value) == 0 && set) {
          binary_drivers_.emplace(key.substr(5, key.size() - 12));
        }
      }
    }
  }
  // Failed lookups above are ordinary outcomes; clearing keeps a stale error from being taken for
  // a later call's.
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
    // "/etc:/opt" gives "/etc/gitattributes", then "/opt/gitattributes". Empty parts are skipped,
    // as they would name a file in the filesystem root.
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
      // A name merely ending in ".gitattributes" must not count. For "src/.gitattributes" the
      // character at 18 - 14 - 1 = 3 is the slash, and the folder kept is "src/".
      if (!path.ends_with(kFileName) ||
          (path.size() > kFileName.size() && path[path.size() - kFileName.size() - 1] != '/')) {
        continue;
      }
      git_blob* blob = nullptr;
      if (git_blob_lookup(&blob, repo, &entry->id) != 0) {
        in_index_.push_back({std::string(path.substr(0, path.size() - kFileName.size())),
                             std::string("[attr]unread")});  // may name anything
        continue;
      }
      const GitPtr<git_blob, git_blob_free> held_blob(blob);
      // Copied because the content belongs to the blob, which is freed at the end of this pass.
      in_index_.push_back({std::string(path.substr(0, path.size() - kFileName.size())),
                           std::string(static_cast<const char*>(git_blob_rawcontent(blob)),
                                       static_cast<std::size_t>(git_blob_rawsize(blob)))});
    }
  }
  git_error_clear();
}

bool AttributeFiles::may_name_merge_driver(std::string_view path) const {
  return may(Question::merge, path);
}

bool AttributeFiles::may_make_patches_binary(std::string_view path) const {
  return may(Question::binary_diff, path);
}

// The first line that could matter decides; a later line that would override it is not weighed.
bool AttributeFiles::text_may(Question question, std::string_view text,
                              std::string_view name) const {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    std::size_t at = 0;
    const std::string_view pattern = next_word(line, at);
    if (pattern.empty() || pattern.front() == '#') continue;
    // A macro may be used under any name, and a quoted pattern is read otherwise.
    if (pattern.starts_with("[attr]") || pattern.front() == '"') return true;
    // Patterns of a folder, or with classes, are taken to match: only a plain pattern of a
    // file's name is matched here, as fnmatch(3) and git match it alike.
    const bool plain = pattern.find_first_of("/[\\") == std::string_view::npos;
    // Other patterns skip this test and go on to their attributes as if matched.
    if (plain) {
      const std::string p(pattern);
      const std::string n(name);
      if (fnmatch(p.c_str(), n.c_str(), ignore_case_ ? FNM_CASEFOLD : 0) != 0) continue;
    }
    for (std::string_view word = next_word(line, at); !word.empty(); word = next_word(line, at)) {
      if (word == "binary") return true;
      // Recorded before the sign is removed: "-diff" makes patches binary, while "!diff" and plain
      // "diff" do not. For merge, any form counts.
      const bool unset = word.front() == '-';
      if (word.front() == '-' || word.front() == '!') word.remove_prefix(1);
      const std::size_t equals = word.find('=');
      const std::string_view attribute = word.substr(0, equals);
      if (question == Question::merge && attribute == "merge") return true;
      if (question == Question::binary_diff && attribute == "diff") {
        if (unset) return true;
        if (equals != std::string_view::npos &&
            binary_drivers_.count(std::string(word.substr(equals + 1)))) {
          return true;
        }
      }
    }
  }
  return false;
}

bool AttributeFiles::may(Question question, std::string_view path) const {
  if (unknown_) return true;
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const std::string& text : global_) {
    if (text_may(question, text, name)) return true;
  }
  for (const Folder& f : in_index_) {
    // Stored folders end in '/', so "src/" does not cover "src2/a"; the root's empty folder is a
    // prefix of every path.
    if (path.starts_with(f.folder) && text_may(question, f.text, name)) return true;
  }
  if (work_tree_.empty()) return false;
  // The work tree's files along the path, the root's first; beyond the longest path the system
  // opens, the library can read none either.
  std::string file = work_tree_;
  // For "a/b/c.txt" this tries the root, "a/" and "a/b/", then stops as no slash is left. The
  // resize drops the file name before the next folder is appended.
  for (std::size_t at = 0;;) {
    const std::size_t folder_end = file.size();
    file.append(kFileName);
    if (file.size() >= PATH_MAX) break;
    const std::optional<std::string> text = read_if_there(file);
    if (!text || text_may(question, *text, name)) return true;
    file.resize(folder_end);
    const std::size_t next = path.find('/', at);
    if (next == std::string_view::npos) break;
    file.append(path.substr(at, next + 1 - at));
    at = next + 1;
  }
  return false;
}

}  // namespace quarn::analyzer
