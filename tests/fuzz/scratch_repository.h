#pragma once
// A bare repository of the process's own, whose object folder each input of the engine's targets
// fills with the files it stands for (pack, pack index, loose objects, commit-graph file) before
// the engine's readers open it. Made on first use, removed at the end of the process; a target
// that needs the same ids to stand for other objects at once fills `other(0)` to `other(2)`
// beside it.
#include <git2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/collect/objects.h"
#include "analyzer/git_ptr.h"
#include "temp/temp_folder.h"

namespace quarn::fuzz {

class ScratchRepository {
 public:
  static ScratchRepository& get();
  static ScratchRepository& other(unsigned which = 0);

  // Empties the object folder.
  void clear();
  // `bytes` as the file at `path` below the object folder (its folders made as needed).
  void write(const std::string& path, std::string_view bytes);
  // `bytes` zlib-compressed, as git stores a loose object.
  void write_compressed(const std::string& path, std::string_view bytes);
  // Cuts the file at `path` to at most `size` bytes.
  void truncate(const std::string& path, std::size_t size);
  // The object folder's readers, opened afresh.
  std::shared_ptr<analyzer::ObjectStore> open_store();
  // Reserves an inaccessible page and returns; the next mapping the system makes lies right
  // below it (it gives out addresses downwards). Released at the next call.
  void guard_next_mapping();

  git_repository* repo() const { return repo_.get(); }
  const std::string& objects() const { return objects_; }

 private:
  ScratchRepository();
  analyzer::GitLibrary library_;
  test::TempFolder folder_;
  analyzer::RepositoryPtr repo_;
  std::string objects_;
  void* guard_ = nullptr;
};

// Where git keeps the object `id` loose, below the object folder.
std::string loose_path(const git_oid& id);

// The id that stands for object number `n` of an input (1 to 255): `n`, then nineteen zeros.
git_oid numbered_id(uint8_t n);

}  // namespace quarn::fuzz
