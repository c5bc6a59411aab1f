/*
 * Drives a libgit2 repository in a temporary folder, with the index deciding what the next commit
 * holds. Staging calls put blobs into the index and, where there is a work tree, keep its files in
 * step; write_commit then turns the index into a tree, stores the commit as raw text and moves
 * HEAD. checkout and detach go the other way: they set HEAD first, then load_tree_into_index
 * replaces the index and the files. A failing libgit2 call ends as a std::runtime_error through
 * check and fail.
 */
#include "git/git_fixture.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quarn::test {
namespace {

[[noreturn]] void fail(std::string_view what) {
  const git_error* e = git_error_last();
  throw std::runtime_error(std::string(what) + ": " + (e && e->message ? e->message : "unknown"));
}

void check(int rc, std::string_view what) {
  // Only negative codes are errors in libgit2; zero and positive results pass.
  if (rc < 0) fail(what);
}

std::string oid_hex(const git_oid& id) {
  char buf[GIT_OID_HEXSZ + 1];
  git_oid_tostr(buf, sizeof buf, &id);
  return buf;
}

// Name and e-mail go in exactly as given, blanks included. The sign is split off before the
// division, as / and % would give two negative parts: -90 becomes '-' and 90, printed as "-0130".
std::string signature_line(std::string_view role, const GitSignature& s) {
  int off = s.offset_minutes;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char zone[16];
  snprintf(zone, sizeof zone, "%c%02d%02d", sign, off / 60, off % 60);
  std::string line(role);
  line += ' ';
  line += s.name;
  line += " <";
  line += s.email;
  line += "> ";
  line += std::to_string(s.time);
  line += ' ';
  line += zone;
  line += '\n';
  return line;
}

void write_file(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::create_directories(file.parent_path());
  // An old symlink at this path must go first, or the stream would follow it and write into its
  // target.
  std::filesystem::remove(file);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

CommitSpec commit_spec(std::string_view message, int64_t time) {
  CommitSpec spec;
  spec.message = std::string(message);
  spec.author.time = time;
  spec.committer.time = time;
  return spec;
}

GitFixture::GitFixture(Layout layout) : bare_(layout == Layout::bare) {
  git_repository_init_options opts = GIT_REPOSITORY_INIT_OPTIONS_INIT;
  opts.flags = GIT_REPOSITORY_INIT_MKPATH | (bare_ ? GIT_REPOSITORY_INIT_BARE : 0);
  // Set explicitly so the branch name does not depend on the git configuration of the machine
  // running the tests.
  opts.initial_head = "main";
  check(git_repository_init_ext(&repo_, path_.c_str(), &opts), "init");
  if (bare_) {
    // This index has no file behind it, which is why git_index_write is called only when the
    // repository is not bare.
    check(git_index_new(&index_), "index");
  } else {
    check(git_repository_index(&index_, repo_), "index");
  }
}

// The body runs before the members are destroyed, so both handles are freed while library_ still
// keeps libgit2 initialised.
GitFixture::~GitFixture() {
  git_index_free(index_);
  git_repository_free(repo_);
}

// Stores the content as a blob and points the index entry at it, replacing an entry with the same
// path. The copy in p gives libgit2 the terminating NUL that a string_view lacks. The index
// changes in memory only; write_commit saves it to disk.
void GitFixture::stage(std::string_view path, std::string_view content, uint32_t mode) {
  git_index_entry entry{};
  std::string p(path);
  entry.path = p.c_str();
  entry.mode = mode;
  check(git_index_add_from_buffer(index_, &entry, content.data(), content.size()), "stage");
}

void GitFixture::write(std::string_view path, std::string_view content) {
  if (!bare_) write_file(path_ / std::string(path), content);
  stage(path, content, GIT_FILEMODE_BLOB);
}

void GitFixture::write_untracked(std::string_view path, std::string_view content) {
  if (bare_) throw std::runtime_error("a bare repository has no work tree");
  write_file(path_ / std::string(path), content);
}

void GitFixture::write_symlink(std::string_view path, std::string_view target) {
  if (!bare_) {
    auto file = path_ / std::string(path);
    std::filesystem::create_directories(file.parent_path());
    // create_symlink fails on an existing path; remove takes away a link itself, not what it
    // points to.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(std::string(target), file);
  }
  // Git stores a symlink as a blob whose content is the target path.
  stage(path, target, GIT_FILEMODE_LINK);
}

void GitFixture::write_executable(std::string_view path, std::string_view content) {
  if (!bare_) write_file(path_ / std::string(path), content);
  stage(path, content, GIT_FILEMODE_BLOB_EXECUTABLE);
}

void GitFixture::write_gitlink(std::string_view path, std::string_view commit_hex) {
  git_index_entry entry{};
  std::string p(path);
  std::string hex(commit_hex);
  entry.path = p.c_str();
  entry.mode = GIT_FILEMODE_COMMIT;
  // Needs the full-length id; abbreviations are not parsed here. No blob is written, as the commit
  // id itself becomes the entry's id.
  check(git_oid_fromstr(&entry.id, hex.c_str()), "gitlink id");
  check(git_index_add(index_, &entry), "stage gitlink");
  if (!bare_) check(git_index_write(index_), "write index");
}

void GitFixture::remove(std::string_view path) {
  std::string p(path);
  if (!bare_) {
    // As git does, folders left empty go too.
    std::filesystem::path file = path_ / p;
    std::filesystem::remove(file);
    // Climbs until a folder still holds something or the repository folder is reached. Removing
    // "bin/blob.dat" as the only file in bin deletes bin, then stops because dir equals path_.
    for (auto dir = file.parent_path(); dir != path_ && std::filesystem::is_empty(dir);
         dir = dir.parent_path()) {
      std::filesystem::remove(dir);
    }
  }
  // Throws when the path is not in the index.
  check(git_index_remove(index_, p.c_str(), 0), "remove");
  if (!bare_) check(git_index_write(index_), "write index");
}

// Takes the content from the staged blob, so edits made only on disk are not carried over. Mode
// and content are copied before remove, because e points into the index and does not outlive its
// entry. Removing first also lets "a" become "a/b", where the old file would block the new folder.
void GitFixture::rename(std::string_view from, std::string_view to) {
  std::string f(from);
  const git_index_entry* e = git_index_get_bypath(index_, f.c_str(), 0);
  if (!e) throw std::runtime_error("not staged: " + f);
  git_blob* blob = nullptr;
  check(git_blob_lookup(&blob, repo_, &e->id), "blob");
  uint32_t mode = e->mode;
  std::string content(static_cast<const char*>(git_blob_rawcontent(blob)),
                      static_cast<size_t>(git_blob_rawsize(blob)));
  git_blob_free(blob);
  remove(from);
  if (mode == GIT_FILEMODE_LINK) {
    write_symlink(to, content);
  } else {
    // Calls stage with the old mode instead of write, which would turn an executable into an
    // ordinary file.
    if (!bare_) write_file(path_ / std::string(to), content);
    stage(to, content, mode);
  }
}

// Accepts whatever revparse does, such as "HEAD", a branch name or an id, and peels an annotated
// tag to its commit. Each object is freed before a check can throw, and the id is copied out
// because git_object_id points into the object.
git_oid GitFixture::resolve(std::string_view spec) const {
  git_object* obj = nullptr;
  std::string s(spec);
  check(git_revparse_single(&obj, repo_, s.c_str()), "resolve " + s);
  git_object* peeled = nullptr;
  int rc = git_object_peel(&peeled, obj, GIT_OBJECT_COMMIT);
  git_object_free(obj);
  check(rc, "peel " + s);
  git_oid id = *git_object_id(peeled);
  git_object_free(peeled);
  return id;
}

std::string GitFixture::write_commit(const std::vector<git_oid>& parents, const CommitSpec& spec) {
  if (!bare_) check(git_index_write(index_), "write index");
  git_oid tree;
  // The repository is named explicitly because the index of a bare one belongs to none.
  check(git_index_write_tree_to(&tree, index_, repo_), "write tree");
  // The order is fixed by git's commit format: tree, parents, author, committer, a blank line,
  // message. No clock is read, so equal trees, parents and specs give equal ids.
  std::string text = "tree " + oid_hex(tree) + "\n";
  for (const auto& p : parents) text += "parent " + oid_hex(p) + "\n";
  text += signature_line("author", spec.author);
  text += signature_line("committer", spec.committer);
  text += "\n";
  text += spec.message;

  git_odb* odb = nullptr;
  check(git_repository_odb(&odb, repo_), "odb");
  git_oid id;
  int rc = git_odb_write(&id, odb, text.data(), text.size(), GIT_OBJECT_COMMIT);
  git_odb_free(odb);
  check(rc, "write commit");

  git_reference* head = nullptr;
  check(git_reference_lookup(&head, repo_, "HEAD"), "HEAD");
  // A symbolic HEAD stays as it is and its branch moves; the force flag 1 allows that, and an
  // unborn branch is created here. A detached HEAD takes the new id itself.
  if (git_reference_type(head) == GIT_REFERENCE_SYMBOLIC) {
    std::string target = git_reference_symbolic_target(head);
    git_reference* moved = nullptr;
    rc = git_reference_create(&moved, repo_, target.c_str(), &id, 1, nullptr);
    git_reference_free(moved);
  } else {
    rc = git_repository_set_head_detached(repo_, &id);
  }
  git_reference_free(head);
  check(rc, "move HEAD");
  return oid_hex(id);
}

std::string GitFixture::head_id() const {
  git_oid id;
  check(git_reference_name_to_id(&id, repo_, "HEAD"), "HEAD");
  return oid_hex(id);
}

std::string GitFixture::commit(const CommitSpec& spec) {
  std::vector<git_oid> parents;
  git_oid head;
  // No check here: a failed lookup is the normal case of an unborn HEAD and leaves the parents
  // empty.
  if (git_reference_name_to_id(&head, repo_, "HEAD") == 0) parents.push_back(head);
  return write_commit(parents, spec);
}

std::string GitFixture::commit(std::string_view message, int64_t time) {
  return commit(commit_spec(message, time));
}

std::string GitFixture::merge(const std::vector<std::string>& others, const CommitSpec& spec) {
  // HEAD is the first parent and the others follow in the given order. An unborn HEAD throws.
  std::vector<git_oid> parents{resolve("HEAD")};
  for (const auto& o : others) parents.push_back(resolve(o));
  return write_commit(parents, spec);
}

std::string GitFixture::merge(std::string_view other, std::string_view message, int64_t time) {
  return merge({std::string(other)}, commit_spec(message, time));
}

void GitFixture::create_branch(std::string_view name) {
  git_oid head = resolve("HEAD");
  git_reference* ref = nullptr;
  std::string refname = "refs/heads/" + std::string(name);
  // Force is 0, so a name already in use throws instead of moving that branch.
  check(git_reference_create(&ref, repo_, refname.c_str(), &head, 0, nullptr), "branch");
  git_reference_free(ref);
}

void GitFixture::load_tree_into_index(const git_oid& commit_id) {
  // The work tree follows the index: files of the old index go, files of the new tree come.
  if (!bare_) {
    // Must run before git_index_read_tree, as the old index is the only list of files to delete;
    // untracked files stay. Errors go to ec because a path may have no file, as with a submodule
    // entry, and a missing parent folder then ends the inner loop.
    for (size_t i = 0; i < git_index_entrycount(index_); ++i) {
      const auto file = path_ / git_index_get_byindex(index_, i)->path;
      std::error_code ec;
      std::filesystem::remove(file, ec);
      for (auto dir = file.parent_path(); dir != path_ && std::filesystem::is_empty(dir, ec) && !ec;
           dir = dir.parent_path()) {
        std::filesystem::remove(dir, ec);
      }
    }
  }
  git_commit* commit = nullptr;
  check(git_commit_lookup(&commit, repo_, &commit_id), "commit");
  git_tree* tree = nullptr;
  int rc = git_commit_tree(&tree, commit);
  git_commit_free(commit);
  check(rc, "tree");
  rc = git_index_read_tree(index_, tree);
  git_tree_free(tree);
  check(rc, "read tree");
  if (bare_) return;
  check(git_index_write(index_), "write index");
  for (size_t i = 0; i < git_index_entrycount(index_); ++i) {
    const git_index_entry* e = git_index_get_byindex(index_, i);
    if (e->mode == GIT_FILEMODE_COMMIT) continue;  // submodules stay out of the work tree
    git_blob* blob = nullptr;
    check(git_blob_lookup(&blob, repo_, &e->id), "blob");
    std::string content(static_cast<const char*>(git_blob_rawcontent(blob)),
                        static_cast<size_t>(git_blob_rawsize(blob)));
    git_blob_free(blob);
    auto file = path_ / e->path;
    if (e->mode == GIT_FILEMODE_LINK) {
      std::filesystem::create_directories(file.parent_path());
      // Unlike write_file, this throws if an untracked file already holds the path.
      std::filesystem::create_symlink(content, file);
    } else {
      write_file(file, content);
    }
  }
}

void GitFixture::checkout(std::string_view branch) {
  std::string refname = "refs/heads/" + std::string(branch);
  git_oid id;
  // Looked up first, so an unknown branch throws before HEAD or any file changes.
  check(git_reference_name_to_id(&id, repo_, refname.c_str()), "branch " + refname);
  check(git_repository_set_head(repo_, refname.c_str()), "set HEAD");
  load_tree_into_index(id);
}

void GitFixture::orphan(std::string_view branch) {
  if (!bare_) {
    for (size_t i = 0; i < git_index_entrycount(index_); ++i) {
      // Runs before the index is cleared, since it names the files to remove.
      std::filesystem::remove(path_ / git_index_get_byindex(index_, i)->path);
    }
  }
  check(git_index_clear(index_), "clear index");
  if (!bare_) check(git_index_write(index_), "write index");
  std::string refname = "refs/heads/" + std::string(branch);
  git_reference* head = nullptr;
  // Only HEAD is written, not the branch, so the next commit finds no parent. The name must be
  // unused: with an existing branch, that commit would get its tip as parent.
  check(git_reference_symbolic_create(&head, repo_, "HEAD", refname.c_str(), 1, nullptr), "HEAD");
  git_reference_free(head);
}

// HEAD then holds an id instead of a branch name, so later commits move no branch.
void GitFixture::detach(std::string_view commit) {
  git_oid id = resolve(commit);
  check(git_repository_set_head_detached(repo_, &id), "detach");
  load_tree_into_index(id);
}

}  // namespace quarn::test
