#pragma once
// A file mapped read-only into memory, unmapped on every path out of its scope.
#include <sys/mman.h>

#include <cstddef>
#include <utility>

namespace quarn {

class MappedFile {
 public:
  MappedFile() = default;
  // `size` bytes of the file open on `fd` from its start; not valid when they cannot be mapped.
  // The descriptor may be closed afterwards.
  static MappedFile map(int fd, std::size_t size) {
    MappedFile file;
    if (size == 0) return file;
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) return file;
    file.data_ = static_cast<const unsigned char*>(at);
    file.size_ = size;
    return file;
  }
  ~MappedFile() { unmap(); }
  MappedFile(MappedFile&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MappedFile& operator=(MappedFile&& other) noexcept {
    if (this != &other) {
      unmap();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool valid() const { return data_ != nullptr; }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void unmap() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
  }
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quarn
