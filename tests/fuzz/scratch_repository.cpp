/*
 * Keeps bare git repositories on disk whose object folder a caller refills for each input. The
 * constructor makes the repository once and holds both its open handle and the path of its object
 * folder. The writing methods change plain files below that path without going through the handle,
 * and open_store then opens a store on that handle. Files stay until clear is called, so an input
 * that must not see the previous one's objects clears first, writes next and opens its store last.
 */
#include "scratch_repository.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quarn::fuzz {

namespace fs = std::filesystem;

ScratchRepository& ScratchRepository::get() {
  static ScratchRepository repository;
  return repository;
}

// All three repositories are made on the first call, whichever is asked for; a `which` of 2 or
// more gives the third.
ScratchRepository& ScratchRepository::other(unsigned which) {
  static ScratchRepository first;
  static ScratchRepository second;
  static ScratchRepository third;
  return which == 0 ? first : which == 1 ? second : third;
}

namespace {

// Every input writes files: in memory where the system offers a file system there, or where
// QUARN_FUZZ_SCRATCH says (scripts/fuzz gives each run a folder it removes afterwards, also
// when the run ended the process).
fs::path scratch_parent() {
  if (const char* given = std::getenv("QUARN_FUZZ_SCRATCH"); given && *given) return given;
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

}  // namespace

ScratchRepository::ScratchRepository() : folder_("quarn-fuzz", scratch_parent()) {
  git_repository* raw = nullptr;
  if (git_repository_init(&raw, (folder_ / "repo.git").c_str(), /*is_bare=*/1) < 0) {
    throw std::runtime_error("cannot make the scratch repository: " + analyzer::git_error_text());
  }
  repo_.reset(raw);
  objects_ = (folder_ / "repo.git" / "objects").string();
}

void ScratchRepository::clear() {
  fs::remove_all(objects_);
  fs::create_directories(fs::path(objects_) / "pack");
  fs::create_directories(fs::path(objects_) / "info");
}

void ScratchRepository::write(const std::string& path, std::string_view bytes) {
  const fs::path file = fs::path(objects_) / path;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The flush pushes out buffered bytes, so a failed open or write shows here and not silently in
  // the destructor.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

void ScratchRepository::write_compressed(const std::string& path, std::string_view bytes) {
  // compressBound gives the worst case, so compress2 has room enough; it then sets `size` to the
  // length really used, and the resize below drops the rest.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_BEST_SPEED) != Z_OK) {
    throw std::runtime_error("cannot compress an object");
  }
  packed.resize(size);
  write(path, packed);
}

void ScratchRepository::truncate(const std::string& path, std::size_t size) {
  const fs::path file = fs::path(objects_) / path;
  // resize_file would lengthen a shorter file with zeros, so only a longer one is touched.
  if (fs::file_size(file) > size) fs::resize_file(file, size);
}

std::shared_ptr<analyzer::ObjectStore> ScratchRepository::open_store() {
  return analyzer::ObjectStore::open(repo_.get(), std::size_t{1} << 20);
}

void ScratchRepository::guard_next_mapping() {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (guard_) munmap(guard_, page);
  guard_ = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // MAP_FAILED is not null, so it would pass the check above and be unmapped at the next call.
  if (guard_ == MAP_FAILED) guard_ = nullptr;
}

std::string loose_path(const git_oid& id) {
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, &id);
  return std::string(hex, 2) + "/" + std::string(hex + 2);
}

git_oid numbered_id(uint8_t n) {
  git_oid id{};
  id.id[0] = n;
  return id;
}

}  // namespace quarn::fuzz
