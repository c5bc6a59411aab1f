#pragma once
// When each client that was told to come back later (503 with Retry-After) may ask again, and
// each network it lies in, so that one that asks sooner, on any of its connections or from any
// other address of its networks, can be kept waiting until then: a crowd that takes a new
// address for every request still comes from its networks. And how many such repeats are kept
// waiting at once, each holding a connection.
//
// Bounded by clients and networks, never by tellings: a client or network told again moves its
// one time on. A network remembers at most kKeysPerNetwork clients and networks within it (a
// network one level wider four times as many; its own time covers the rest), and all together at
// most `keys`. Past a bound a new key is not remembered, and nothing remembered is forgotten
// before its time. Repeats kept waiting: at most kHeldPerClient of one client, four times as
// many of a network one level wider than another, `held` in all; past that a repeat is not kept
// waiting (the server answers it at once and closes its connection).
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/server/http/connection_slots.h"
#include "common/key_counts.h"

namespace quarn::http {

class ComeBackTimes {
 public:
  using Clock = std::chrono::steady_clock;
  // A client's key and the keys of the wider networks it lies in, narrowest first
  // (client_networks).
  using Networks = std::vector<std::string>;
  static constexpr std::size_t kKeysPerNetwork = 64;
  // As many as a client may hold connections: one client alone, on every connection it may
  // open, is always kept waiting.
  static constexpr std::size_t kHeldPerClient = kDefaultConnectionsPerClient;
  static constexpr std::size_t kPerWiderNetwork = 4;

  ComeBackTimes(std::size_t keys, std::size_t held) : keys_(keys), held_most_(held) {}
  ComeBackTimes(const ComeBackTimes&) = delete;
  ComeBackTimes& operator=(const ComeBackTimes&) = delete;

  // What is left at `now` of the latest time told to the client or any network it lies in; zero
  // when nothing is.
  Clock::duration left(const Networks& client, Clock::time_point now);
  // The client was told at `now` to ask again no sooner than `wait` from then.
  void told(const Networks& client, Clock::time_point now, Clock::duration wait);
  // The clients and networks remembered.
  std::size_t size();

  // A repeat kept waiting; its place is given back when it goes.
  class Held {
   public:
    Held(Held&& other) noexcept
        : times_(std::exchange(other.times_, nullptr)), client_(std::move(other.client_)) {}
    Held& operator=(Held&&) = delete;
    ~Held();

   private:
    friend class ComeBackTimes;
    Held(ComeBackTimes& times, Networks client) : times_(&times), client_(std::move(client)) {}
    ComeBackTimes* times_;
    Networks client_;
  };
  // A place to keep a repeat of the client waiting; none when the client, one of its networks or
  // the server keeps as many as it may.
  std::optional<Held> hold(const Networks& client);
  // The repeats kept waiting.
  std::size_t held();

 private:
  struct Entry {
    Clock::time_point until;
    std::size_t within = 0;  // the keys remembered within this network
    Networks wider;          // the keys of the networks it lies in, that counted it
  };
  // What the network at `level` of a client's list (0: the client) may hold of something whose
  // bound for a client is `for_client`.
  static std::size_t bound_at(std::size_t level, std::size_t for_client);
  void forget_passed_locked(Clock::time_point now);
  void erase_locked(std::map<std::string, Entry, std::less<>>::iterator it);

  const std::size_t keys_;
  const std::size_t held_most_;
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> until_;
  // Each remembered key by its time, soonest first.
  std::set<std::pair<Clock::time_point, std::string>, std::less<>> order_;
  KeyCounts<std::string> held_;
  std::size_t held_all_ = 0;
};

}  // namespace quarn::http
