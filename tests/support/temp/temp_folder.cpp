#include "temp/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quarn::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix, const fs::path& parent) {
  const std::string wanted = (parent / (std::string(prefix) + "-XXXXXX")).string();
  std::string pattern = wanted;  // mkdtemp fills in the Xs even when it fails
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder " + wanted + ": " +
                             std::strerror(errno));
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // A folder the test left without write or search rights would keep its entries: each folder
  // gets them back before it is entered.
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  std::error_code walk;
  for (auto it = fs::recursive_directory_iterator(path_, walk);
       !walk && it != fs::recursive_directory_iterator(); it.increment(walk)) {
    if (fs::is_directory(it->symlink_status(ignored))) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

}  // namespace quarn::test
