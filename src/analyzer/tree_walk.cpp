#include "analyzer/tree_walk.h"

#include <string>

#include "analyzer/collect/commit_walk.h"

namespace quarn::analyzer {

namespace {

// The commit `id` names and its tree, from the commit's text: the library's parse of a whole
// commit refuses one whose signature git shows (no e-mail in angle brackets, a time beyond 64
// bits), and HEAD's must still be read. False when `id` is no plain commit.
bool commit_and_tree(git_repository* repo, const git_oid& id, git_oid& tree) {
  std::string text;
  return read_commit_text(repo, id, text) && parse_commit_tree(text, tree);
}

}  // namespace

bool head_commit(git_repository* repo, git_oid& commit, git_oid& tree) {
  git_oid id;
  if (git_reference_name_to_id(&id, repo, "HEAD") != 0) return false;
  if (commit_and_tree(repo, id, tree)) {
    commit = id;
    return true;
  }
  // A tag, or a commit in an odd form: the library peels it, and words what fails.
  git_object* raw = nullptr;
  if (git_object_lookup(&raw, repo, &id, GIT_OBJECT_ANY) != 0) return false;
  const ObjectPtr object(raw);
  git_object* raw_peeled = nullptr;
  if (git_object_peel(&raw_peeled, object.get(), GIT_OBJECT_COMMIT) != 0) return false;
  const ObjectPtr peeled(raw_peeled);
  commit = *git_object_id(peeled.get());
  tree = *git_commit_tree_id(reinterpret_cast<const git_commit*>(peeled.get()));
  return true;
}

Result<HeadTree> head_tree(git_repository* repo) {
  git_reference* raw_ref = nullptr;
  if (git_repository_head(&raw_ref, repo) != 0) return err(git_error_text());
  const ReferencePtr head(raw_ref);
  git_oid commit;
  git_oid tree_id;
  if (!head_commit(repo, commit, tree_id)) return err(git_error_text());
  git_tree* raw_tree = nullptr;
  if (git_tree_lookup(&raw_tree, repo, &tree_id) != 0) return err(git_error_text());
  return HeadTree{commit, TreePtr(raw_tree)};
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
