#pragma once
// What the bodies of all requests in flight may hold together, and what those of one party may
// hold of it. A body takes its bytes as they arrive, never before. A party is whom the server
// charges a body to: the account an upload's admission found, else the network of its client
// (client_network), so that neither many addresses nor many requests of one account or network
// hold more than one share.
//
// Each party may hold its share (a whole upload and a form beside it) while the budget could
// give that much to every party with a body in flight. Once more parties have bodies in flight,
// each may hold only the crowded share (one whole upload): a party holding more is refused its
// next bytes, and since every body must keep a minimum pace, that room comes back within
// seconds. Bytes that fit the party's share but not the budget wait for room (the server waits a
// bounded time), and bodies take their turns at what comes back: a body that has taken nothing
// yet goes only when no other party's body, waiting for its first bytes, holds less or has waited
// longer. So a crowd of one party, or bodies that keep their room at the minimum pace, cannot
// keep another's upload out: it is next.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "common/key_counts.h"

namespace quarn::http {

// Four whole scan uploads at once; a form's few hundred bytes fit beside a crowd of them.
inline constexpr std::size_t kDefaultBodyBudget = 32 * 1024 * 1024;
// A party's share: one whole scan upload and a large form beside it.
inline constexpr std::size_t kDefaultClientBodyShare = 10 * 1024 * 1024;
// One whole scan upload.
inline constexpr std::size_t kDefaultCrowdedBodyShare = 8 * 1024 * 1024;

class BodyBudget {
 public:
  enum class Take {
    taken,
    wait,     // nothing taken; room comes back as others' bodies end or pass their shares
    refused,  // nothing taken
  };

  // `crowded_share` is at most `client_share`.
  explicit BodyBudget(std::size_t limit = kDefaultBodyBudget,
                      std::size_t client_share = kDefaultClientBodyShare,
                      std::size_t crowded_share = kDefaultCrowdedBodyShare);
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // A body of `party` is read or handled from now until body_ended: the party counts among
  // those with bodies in flight.
  void body_began(std::string_view party);
  void body_ended(std::string_view party);
  // Takes `n` bytes for `party`.
  Take take(std::string_view party, std::size_t n);
  // The same for a body's first bytes, which take their turn: `ticket` (0 at first) is the
  // body's place in line, given at its first try; `ticket` waits until it is taken, refused or
  // dropped (stop_waiting).
  Take take_first(std::string_view party, std::size_t n, uint64_t& ticket);
  void stop_waiting(uint64_t ticket);
  void give_back(std::string_view party, std::size_t n);
  // Whether a body of `n` bytes that `party` would begin could be held, now or after a wait.
  bool fits(std::string_view party, std::size_t n) const;

  std::size_t held() const;
  std::size_t held_by(std::string_view party) const;
  std::size_t limit() const { return limit_; }
  std::size_t client_share() const { return client_share_; }
  std::size_t crowded_share() const { return crowded_share_; }

 private:
  Take judge_locked(std::string_view party, std::size_t n) const;
  std::size_t beyond_crowded_share(std::size_t held) const;
  void set_held_locked(std::string_view party, std::size_t before, std::size_t after);
  // Whether a body waiting for its first bytes goes before `ticket` of `party`.
  bool turn_of_another_locked(std::string_view party, uint64_t ticket) const;

  const std::size_t limit_;
  const std::size_t client_share_;
  const std::size_t crowded_share_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  // What parties hold beyond the crowded share, all together.
  std::size_t beyond_crowded_ = 0;
  KeyCounts<std::string> held_by_;
  KeyCounts<std::string> bodies_;  // bodies in flight per party
  // The bodies waiting for their first bytes: ticket → party, in the order they came.
  std::map<uint64_t, std::string> waiting_;
  uint64_t tickets_ = 0;
};

// What one request's body holds of a budget; what it still holds goes back when it ends.
class BodyHold {
 public:
  BodyHold(BodyBudget& budget, std::string party) : budget_(budget), party_(std::move(party)) {}
  ~BodyHold() { release(); }
  BodyHold(const BodyHold&) = delete;
  BodyHold& operator=(const BodyHold&) = delete;

  // The request's body is about to be read: its party counts among those with bodies in flight.
  void begin();
  BodyBudget::Take take(std::size_t n);
  void give_back(std::size_t n);
  // Gives back what it holds and ends the body.
  void release();
  bool fits(std::size_t n) const { return budget_.fits(party_, n); }
  std::size_t held() const { return held_; }

 private:
  BodyBudget& budget_;
  const std::string party_;
  std::size_t held_ = 0;
  bool began_ = false;
  bool took_ = false;    // it has taken bytes before: its turn has come
  uint64_t ticket_ = 0;  // its place in line for its first bytes
};

}  // namespace quarn::http
