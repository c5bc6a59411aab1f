/*
 * Hands out slots against two limits, a total and a count per client, both kept under one mutex.
 * Each slot remembers what it was counted in, and takes just that off again when reset or
 * destroyed. It points back to its counter, which must outlive it.
 */
#include "auth/server/http/connection_slots.h"

#include <utility>

namespace quarn::http {

// Leaves `other` without `slots_`, so that its destructor gives nothing back. open and claim need
// this: their moved-from temporary dies while they still hold the mutex that release would lock.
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
  if (by_client_.of(client) >= per_client_) return false;
  by_client_.add(client, 1);
  return true;
}

std::optional<ConnectionSlots::Slot> ConnectionSlots::open(std::optional<std::string_view> client) {
  std::lock_guard lock(mutex_);
  if (open_ >= total_) return std::nullopt;
  // Comes after the check of the total, so that a full server leaves the client's count unchanged.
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
  if (client) by_client_.remove(*client, 1);
}

}  // namespace quarn::http
