#include "analyzer/tree_walk.h"

namespace quarn::analyzer {

Result<HeadTree> head_tree(git_repository* repo) {
  git_reference* raw_ref = nullptr;
  if (git_repository_head(&raw_ref, repo) != 0) return err(git_error_text());
  const ReferencePtr head(raw_ref);
  git_object* raw_commit = nullptr;
  if (git_reference_peel(&raw_commit, head.get(), GIT_OBJECT_COMMIT) != 0) {
    return err(git_error_text());
  }
  const ObjectPtr commit(raw_commit);
  git_tree* raw_tree = nullptr;
  if (git_commit_tree(&raw_tree, reinterpret_cast<git_commit*>(commit.get())) != 0) {
    return err(git_error_text());
  }
  return HeadTree{*git_object_id(commit.get()), TreePtr(raw_tree)};
}

bool OpenTrees::enter(const git_oid& id) {
  if (open_.insert(id).second) return true;
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, &id);
  git_error_set(GIT_ERROR_OBJECT, "tree %s holds itself: the repository is damaged", hex);
  return false;
}

int tree_entry_at(TreeEntryPtr& out, const git_tree* root, std::string_view path) {
  const git_tree* tree = root;
  TreePtr held;
  for (size_t begin = 0;;) {
    const size_t slash = path.find('/', begin);
    const std::string name(path.substr(begin, slash - begin));
    const git_tree_entry* entry =
        name.empty() ? nullptr : git_tree_entry_byname(tree, name.c_str());
    if (entry == nullptr) {
      git_error_set_str(GIT_ERROR_TREE, "the path does not exist in the given tree");
      return GIT_ENOTFOUND;
    }
    if (slash == std::string_view::npos) {
      git_tree_entry* copy = nullptr;
      if (const int rc = git_tree_entry_dup(&copy, entry); rc < 0) return rc;
      out.reset(copy);
      return 0;
    }
    if (git_tree_entry_type(entry) != GIT_OBJECT_TREE) {
      git_error_set_str(GIT_ERROR_TREE, "the path exists but is not a tree");
      return GIT_ENOTFOUND;
    }
    git_tree* raw = nullptr;
    if (const int rc = git_tree_lookup(&raw, git_tree_owner(root), git_tree_entry_id(entry));
        rc < 0) {
      return rc;
    }
    held.reset(raw);
    tree = raw;
    begin = slash + 1;
  }
}

}  // namespace quarn::analyzer
