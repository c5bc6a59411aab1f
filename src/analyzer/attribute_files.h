#pragma once
// Whether git attributes may set an attribute for a path, told from the attribute files
// themselves. The library's own lookup, which its merges ask for the "merge" attribute and its
// patches for "diff", reads and caches an entry for every folder of the path, each under the
// folder's whole path: for a path N folders deep that is N² bytes, kept as long as the
// repository handle. Where no file that applies to a path can name the attribute, the library
// answers "unspecified" for the path as it would for a path at the root, and can be asked with
// that shorter one (or none).
#include <git2.h>

#include <string>
#include <string_view>
#include <vector>

namespace quarn::analyzer {

class AttributeFiles {
 public:
  // Reads the repository's attribute files that apply to every path (info/attributes,
  // core.attributesFile or the user's, the system's) and those the index holds.
  explicit AttributeFiles(git_repository* repo);

  // False only when no attribute file that applies to `path` (repository-relative) mentions
  // `attribute`, the "binary" macro or a macro definition: the attribute is then unspecified
  // for it, as for a path no file names. True when that cannot be told.
  bool may_set(std::string_view attribute, std::string_view path) const;

 private:
  struct Folder {
    std::string folder;  // "" for the root, else ending in '/'
    std::string text;
  };
  std::string work_tree_;            // with a trailing '/'; empty without a work tree
  std::vector<std::string> global_;  // texts that apply to every path
  std::vector<Folder> in_index_;     // .gitattributes files the index holds
  bool unknown_ = false;             // a file that applies to every path could not be read
};

}  // namespace quarn::analyzer
