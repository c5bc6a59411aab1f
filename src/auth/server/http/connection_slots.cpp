#include "auth/server/http/connection_slots.h"

#include <utility>

namespace quarn::http {

ConnectionSlots::Slot::Slot(Slot&& other) noexcept
    : slots_(std::exchange(other.slots_, nullptr)),
      client_(std::move(other.client_)),
      counted_(other.counted_) {}

ConnectionSlots::Slot& ConnectionSlots::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    reset();
    slots_ = std::exchange(other.slots_, nullptr);
    client_ = std::move(other.client_);
    counted_ = other.counted_;
  }
  return *this;
}

void ConnectionSlots::Slot::reset() {
  if (slots_) slots_->release(client_, counted_);
  slots_ = nullptr;
}

bool ConnectionSlots::claim_client_locked(std::string_view client) {
  auto it = by_client_.find(client);
  const std::size_t held = it == by_client_.end() ? 0 : it->second;
  if (held >= per_client_) return false;
  if (it == by_client_.end()) {
    by_client_.emplace(std::string(client), 1);
  } else {
    ++it->second;
  }
  return true;
}

std::optional<ConnectionSlots::Slot> ConnectionSlots::open(std::optional<std::string_view> client) {
  std::lock_guard lock(mutex_);
  if (open_ >= total_) return std::nullopt;
  if (client && !claim_client_locked(*client)) return std::nullopt;
  ++open_;
  std::optional<std::string> key;
  if (client) key = std::string(*client);
  return Slot(this, std::move(key), true);
}

std::optional<ConnectionSlots::Slot> ConnectionSlots::claim(std::string_view client) {
  std::lock_guard lock(mutex_);
  if (!claim_client_locked(client)) return std::nullopt;
  return Slot(this, std::string(client), false);
}

void ConnectionSlots::release(const std::optional<std::string>& client, bool counted) {
  std::lock_guard lock(mutex_);
  if (counted) --open_;
  if (!client) return;
  auto it = by_client_.find(*client);
  if (it == by_client_.end()) return;
  if (--it->second == 0) by_client_.erase(it);
}

std::size_t ConnectionSlots::open_count() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::size_t ConnectionSlots::held_by(std::string_view client) const {
  std::lock_guard lock(mutex_);
  auto it = by_client_.find(client);
  return it == by_client_.end() ? 0 : it->second;
}

}  // namespace quarn::http
