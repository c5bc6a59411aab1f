/*
 * Keeps every pushed event in memory and hands pollers those after the number they last saw,
 * blocking until one arrives, the wait runs out or the log is closed.
 */
#include "event_log.h"

#include "json/writer.h"

namespace quarn::ui_harness {

void EventLog::push(std::string name, std::string payload_json) {
  {
    std::lock_guard lock(mutex_);
    // Numbers start at 1 and nothing is removed, so the size is also the last number.
    entries_.push_back({entries_.size() + 1, std::move(name), std::move(payload_json)});
  }
  arrived_.notify_all();
}

uint64_t EventLog::last() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void EventLog::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  arrived_.notify_all();
}

std::string EventLog::after(uint64_t after, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, wait, [&] { return closed_ || entries_.size() > after; });
  std::string out = "[";
  // Event n sits at index n - 1: with three entries, after = 2 yields only number 3.
  for (size_t i = after; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (out.size() > 1) out += ',';
    out += "{\"seq\":" + std::to_string(e.seq) + ",\"name\":";
    json::append_string(out, e.name);
    out += ",\"payload\":";
    json::append_string(out, e.payload);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace quarn::ui_harness
