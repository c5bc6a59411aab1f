#include "analyzer/collect/unreadable_objects.h"

namespace quarn::analyzer {

void UnreadableObjects::note(const git_oid& id, const ObjectTrouble& trouble) {
  if (trouble.kind == ObjectTrouble::Kind::none) return;
  const std::lock_guard lock(mutex_);
  if (any_.load(std::memory_order_relaxed)) return;
  first_ = Noted{id, trouble};
  any_.store(true, std::memory_order_release);
}

std::optional<UnreadableObjects::Noted> UnreadableObjects::first() const {
  const std::lock_guard lock(mutex_);
  if (!any_.load(std::memory_order_relaxed)) return std::nullopt;
  return first_;
}

std::string UnreadableObjects::Noted::hex() const {
  char out[GIT_OID_HEXSZ + 1];
  git_oid_tostr(out, sizeof out, &id);
  return out;
}

}  // namespace quarn::analyzer
