#pragma once
// Open connections, counted in total and per client: a client past its cap, or any connection
// once the total is reached, is turned away at once, so that one client's crowd of connections
// can neither use up the process's descriptors nor keep others waiting to be accepted.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/key_counts.h"

namespace quarn::http {

// Several browsers behind one address each open a handful.
inline constexpr std::size_t kDefaultConnectionsPerClient = 64;

class ConnectionSlots {
 public:
  ConnectionSlots(std::size_t per_client, std::size_t total)
      : per_client_(per_client), total_(total) {}
  ConnectionSlots(const ConnectionSlots&) = delete;
  ConnectionSlots& operator=(const ConnectionSlots&) = delete;

  // What one connection (or, behind a proxy, one request) holds; given back when it ends.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&& other) noexcept;
    ~Slot() { reset(); }
    void reset();

   private:
    friend class ConnectionSlots;
    Slot(ConnectionSlots* slots, std::optional<std::string> client, bool counted)
        : slots_(slots), client_(std::move(client)), counted_(counted) {}
    ConnectionSlots* slots_ = nullptr;
    std::optional<std::string> client_;
    bool counted_ = false;  // one of the total
  };

  // A new connection: one of the total and, when the client is known already, one of its own.
  // None when either is used up.
  std::optional<Slot> open(std::optional<std::string_view> client);
  // One of the client's own for a request on a connection counted already (one from a proxy,
  // whose requests come from many clients). None when the client is at its cap.
  std::optional<Slot> claim(std::string_view client);

 private:
  bool claim_client_locked(std::string_view client);
  void release(const std::optional<std::string>& client, bool counted);

  const std::size_t per_client_;
  const std::size_t total_;
  std::mutex mutex_;
  std::size_t open_ = 0;
  KeyCounts<std::string> by_client_;
};

}  // namespace quarn::http
