#include "auth/pages/release_download.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "auth/pages/frame.h"
#include "auth/pages/release_files.h"
#include "common/utf8.h"

namespace quarn::pages {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// C0 and C1 controls and DEL.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// What one part of a release file holds.
constexpr uint64_t kFilePart = 256 * 1024;

// A release file read part by part as the client takes the parts before: a crowd of slow
// downloads holds a part each, never a whole installer each.
class ReleaseFileBody : public http::BodyStream {
 public:
  explicit ReleaseFileBody(OpenedFile file) : file_(std::move(file)) {}
  std::optional<uint64_t> length() const override { return file_.size; }
  Step next(std::string& out) override {
    const auto want = static_cast<std::size_t>(std::min(kFilePart, file_.size - offset_));
    const std::size_t start = out.size();
    out.resize(start + want);
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(file_.fd.get(), out.data() + start + got, want - got,
                                static_cast<off_t>(offset_ + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Step::failed;  // a read error, or the file was cut short meanwhile
      got += static_cast<std::size_t>(n);
    }
    offset_ += want;
    return offset_ == file_.size ? Step::done : Step::more;
  }

 private:
  OpenedFile file_;
  uint64_t offset_ = 0;
};

}  // namespace

bool is_release_name(std::string_view name) {
  if (name.empty() || name.front() == '.' || !is_valid_utf8(name)) return false;
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return false;
  for (std::size_t pos = 0; pos < name.size();) {
    char32_t c = decode_utf8(name, pos);
    if (c == '/' || c == '\\' || is_control(c)) return false;
  }
  return true;
}

http::Response serve_release_file(std::string_view name) {
  if (!is_release_name(name)) {
    return http::html_page(message_page("That download does not exist."));
  }
  // The name is one plain component, so the file is the folder's own entry and nothing else.
  std::optional<OpenedFile> file = open_regular_file(releases_folder() / std::string(name));
  if (!file) return http::html_page(message_page("That download is unavailable right now."));
  // The name holds no control character, so it stands unescaped in a valid header value.
  std::string disposition = "attachment; filename=\"";
  disposition += name;
  disposition += '"';
  http::Response answer;
  answer.headers.add("Content-Type", "application/octet-stream");
  answer.headers.add("Content-Disposition", std::move(disposition));
  answer.stream = std::make_shared<ReleaseFileBody>(std::move(*file));
  return answer;
}

}  // namespace quarn::pages
