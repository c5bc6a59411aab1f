#include "desktop/repo_commands.h"

#include <git2.h>

#include "desktop/file_io.h"
#include "report/markdown.h"

namespace quarn::desktop {
namespace {

void init_libgit2_once() {
  static const bool initialised = [] {
    git_libgit2_init();
    return true;
  }();
  (void)initialised;
}

}  // namespace

bool is_git_repo(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;  // no such folder can exist
  init_libgit2_once();
  git_buf found = GIT_BUF_INIT;
  // Searches the folder and then each parent, across file-system boundaries, with no ceiling.
  if (git_repository_discover(&found, path.c_str(), 1, nullptr) != 0) {
    git_buf_dispose(&found);
    return false;
  }
  git_repository* repo = nullptr;
  bool opened = git_repository_open(&repo, found.ptr) == 0;
  git_repository_free(repo);
  git_buf_dispose(&found);
  return opened;
}

Status save_markdown_report(const report::Report& report, const std::string& path) {
  std::string document = report::render_markdown_report(report);
  if (Status written = write_whole_file(path, document); !written) {
    return err("Could not write '" + path + "': " + written.error());
  }
  return {};
}

}  // namespace quarn::desktop
