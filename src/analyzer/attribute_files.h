#pragma once
// What git attributes may say of a path, told from the attribute files themselves. The library's
// own lookup, which its merges ask for the "merge" attribute and its patches for "diff", reads
// and caches an entry for every folder of the path, each under the folder's whole path: for a
// path N folders deep that is N² bytes, kept as long as the repository handle. Where no line
// that may apply to a path names what matters, the library answers for the path as it would
// for a path no file names, and can be asked with a shorter one (or none).
#include <git2.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quarn::analyzer {

class AttributeFiles {
 public:
  // Reads the repository's attribute files that apply to every path (info/attributes,
  // core.attributesFile or the user's, the system's), those the index holds, and the diff
  // drivers the configuration makes binary.
  explicit AttributeFiles(git_repository* repo);

  // False only when no line of an attribute file that applies to `path` (repository-relative)
  // and whose pattern may match it sets, unsets or names the "merge" attribute or uses the
  // "binary" macro, and no file defines a macro: a merge then takes its default driver.
  bool may_name_merge_driver(std::string_view path) const;
  // The same for what would make the path's patches binary (and so without lines): "diff"
  // unset, the "binary" macro, or a diff driver the configuration makes binary. A driver that
  // only changes hunk headers changes no line a patch covers.
  bool may_make_patches_binary(std::string_view path) const;

 private:
  enum class Question { merge, binary_diff };
  bool may(Question question, std::string_view path) const;
  bool text_may(Question question, std::string_view text, std::string_view name) const;

  struct Folder {
    std::string folder;  // "" for the root, else ending in '/'
    std::string text;
  };
  std::string work_tree_;            // with a trailing '/'; empty without a work tree
  std::vector<std::string> global_;  // texts that apply to every path
  std::vector<Folder> in_index_;     // .gitattributes files the index holds
  std::unordered_set<std::string> binary_drivers_;  // diff.<name>.binary set
  bool ignore_case_ = false;                        // core.ignoreCase: patterns match so
  bool unknown_ = false;  // a file that applies to every path could not be read
};

}  // namespace quarn::analyzer
