#include "desktop/repo_commands.h"

#include <git2.h>

#include "analyzer/git_ptr.h"
#include "desktop/file_io.h"
#include "report/markdown.h"

namespace quarn::desktop {
bool is_git_repo(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;  // no such folder can exist
  analyzer::GitLibrary library;
  git_buf found = GIT_BUF_INIT;
  // Searches the folder and then each parent, across file-system boundaries, with no ceiling.
  bool discovered = git_repository_discover(&found, path.c_str(), 1, nullptr) == 0;
  git_repository* opened = nullptr;
  bool ok = discovered && git_repository_open(&opened, found.ptr) == 0;
  analyzer::RepositoryPtr closed_at_once(opened);
  git_buf_dispose(&found);
  return ok;
}

Status save_markdown_report(const report::Report& report, const std::string& path) {
  std::string document = report::render_markdown_report(report);
  if (Status written = write_whole_file(path, document); !written) {
    return err("Could not write '" + path + "': " + written.error());
  }
  return {};
}

}  // namespace quarn::desktop
