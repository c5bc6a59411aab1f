/*
 * Produces a body either straight from make() or, once measure() has run make() to its end, block
 * by block from the packed result.
 */
#include "auth/server/spooled_body.h"

namespace quarn::server {

http::BodyStream::Step SpooledBody::next(std::string& out) {
  if (!spool_) return make(out);
  if (block_ < spool_->blocks()) {
    if (!spool_->unpack(block_++, out)) {
      failure_ = "could not unpack what was made: out of memory";
      return Step::failed;
    }
  }
  // With three blocks the calls return more, more, done.
  return block_ < spool_->blocks() ? Step::more : Step::done;
}

Result<std::optional<uint64_t>, std::string> SpooledBody::measure() {
  auth::PackedText spool;
  std::string part;
  for (;;) {
    part.clear();
    const Step step = make(part);
    if (step == Step::failed) return err(failure_);
    spool.append(part);
    if (step == Step::done) break;
  }
  spool_ = std::move(spool);
  return std::optional<uint64_t>(spool_->size());
}

}  // namespace quarn::server
