#pragma once
// The events the harness has pushed to the page, numbered, for the page's long poll.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quarn::ui_harness {

class EventLog {
 public:
  void push(std::string name, std::string payload_json);
  // The events numbered above `after` as a JSON array of {seq, name, payload}; waits up to
  // `wait` for one when there is none yet.
  std::string after(uint64_t after, std::chrono::milliseconds wait);
  uint64_t last() const;
  // Wakes every waiting poll; later polls answer at once.
  void close();

 private:
  struct Entry {
    uint64_t seq;
    std::string name;
    std::string payload;
  };
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Entry> entries_;
  bool closed_ = false;
};

}  // namespace quarn::ui_harness
