#pragma once
// A body made in parts while it is sent, which a client that needs its length first (HTTP/1.0)
// gets made whole beforehand, packed, and then sent from what was packed: the parts are never
// made twice, since what they read may change in between and the length would no longer hold.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "auth/core/packed_text.h"
#include "auth/server/http/response.h"
#include "common/result.h"

namespace quarn::server {

class SpooledBody : public http::BodyStream {
 public:
  Step next(std::string& out) final;
  Result<std::optional<uint64_t>, std::string> measure() final;
  std::string failure() const final { return failure_; }

 protected:
  // Appends the next part to `out`; on `failed`, failure_ says why.
  virtual Step make(std::string& out) = 0;
  std::string failure_;

 private:
  std::optional<auth::PackedText> spool_;
  std::size_t block_ = 0;
};

}  // namespace quarn::server
