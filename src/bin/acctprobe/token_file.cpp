/*
 * Takes a token through a file and back, as a StepError or the text that was read.
 * token_file_round_trip picks the path, writes, reads and then trims. Each failure carries the
 * name of its step, so the caller can tell writing from reading.
 */
#include "bin/acctprobe/token_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::acctprobe {

namespace {

// Reads errno, so it has to be called before a close or unlink can change it.
StepError failure(const char* step) { return StepError{step, std::strerror(errno)}; }

}  // namespace

std::filesystem::path token_file_path(const std::filesystem::path& folder, uint32_t suffix) {
  return folder / ("quarn_smoke_" + std::to_string(suffix) + ".token");
}

Result<void, StepError> write_token_file(const std::filesystem::path& path,
                                         std::string_view token) {
  constexpr const char* kStep = "write token file";
  // O_EXCL makes the open fail when the name already exists, so an older file is not overwritten.
  // Mode 0600 gives access to the owner only.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return err(failure(kStep));
  while (!token.empty()) {
    ssize_t n = ::write(fd, token.data(), token.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // write may take less than it was given: if 40 of 64 bytes went out, the loop goes on with the
    // last 24.
    token.remove_prefix(static_cast<std::size_t>(n));
  }
  // A token with bytes left means writing broke off and fd is still open. An empty one means close
  // was already tried, so it must not be called again below.
  if (!token.empty() || ::close(fd) != 0) {
    StepError e = failure(kStep);
    if (!token.empty()) ::close(fd);
    ::unlink(path.c_str());
    return err(std::move(e));
  }
  return {};
}

Result<std::string, StepError> read_token_file(const std::filesystem::path& path) {
  constexpr const char* kStep = "read token file";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return err(failure(kStep));
  std::string text;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      StepError e = failure(kStep);
      ::close(fd);
      return err(std::move(e));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // No system call failed here, so the text is given directly instead of through errno.
  if (!is_valid_utf8(text)) return err(StepError{kStep, "stream did not contain valid UTF-8"});
  return text;
}

Result<std::string, StepError> token_file_round_trip(const std::filesystem::path& folder,
                                                     uint32_t suffix, std::string_view token) {
  const std::filesystem::path path = token_file_path(folder, suffix);
  if (auto written = write_token_file(path, token); !written)
    return err(std::move(written).error());
  auto text = read_token_file(path);
  if (!text) return err(std::move(text).error());
  ::unlink(path.c_str());
  // A token with white space at either end would come back changed.
  return std::string(trim_white_space(text.value()));
}

}  // namespace quarn::acctprobe
