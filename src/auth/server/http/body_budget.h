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
// yet goes only when no other party's body, waiting for its first bytes, holds less or as much
// and has waited longer; but a small body (a 256th of the budget: a sign-in's form) goes before
// larger ones of parties that hold as much, so that it is not kept behind uploads waiting for
// megabytes. So a crowd of one party, or bodies that keep their room at the minimum pace, cannot
// keep another's upload out: it is next.
// A body of declared length begins only when the room for all of it is free: its first bytes set
// the rest aside, which its later bytes take without waiting (and which counts as held in every
// judgement of room and shares, but is no memory). Else bodies that each hold part of the budget
// and wait for the rest, as a crowd's uploads arriving together do, would hold it between them
// until their clients give up, and a newcomer's upload with them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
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
  // dropped (stop_waiting). `rest`: what the body has declared beyond them, set aside with them.
  Take take_first(std::string_view party, std::size_t n, uint64_t& ticket, std::size_t rest = 0);
  void stop_waiting(uint64_t ticket);
  // Takes `n` bytes of what was set aside for a body of `party`: refused when the party holds
  // more than its share (as another party's body began since), never kept waiting.
  Take take_set_aside(std::string_view party, std::size_t n);
  void give_back(std::string_view party, std::size_t n);
  // Bytes taken that a body did not use go back to what is set aside for it; what is set aside
  // goes back to the budget.
  void set_aside_again(std::string_view party, std::size_t n);
  void give_back_set_aside(std::string_view party, std::size_t n);
  // Whether a body of `n` bytes that `party` would begin could be held, now or after a wait.
  bool fits(std::string_view party, std::size_t n) const;

  // Bytes that have arrived, all together and of one party (what is set aside not counted).
  std::size_t held() const;
  std::size_t held_by(std::string_view party) const;
  std::size_t limit() const { return limit_; }
  std::size_t client_share() const { return client_share_; }
  std::size_t crowded_share() const { return crowded_share_; }

 private:
  // The share `party` may hold now: the crowded one once the budget could not give every party
  // with a body in flight, the asking one included, its whole share.
  std::size_t share_locked(std::string_view party) const;
  Take judge_locked(std::string_view party, std::size_t n) const;
  // What a party holds and has set aside.
  std::size_t claimed_by_locked(std::string_view party) const {
    return held_by_.of(party) + aside_by_.of(party);
  }
  // Whether a body waiting for its first bytes goes before `ticket` of `party`, which asks for
  // `n` bytes of room.
  bool turn_of_another_locked(std::string_view party, uint64_t ticket, std::size_t n) const;
  // Where a party's bytes are: free in the budget, held, or set aside for its bodies.
  enum class Pool { free, held, aside };
  // Moves `n` bytes of `party` between pools; it gives up at most what it has in `from`.
  void move_locked(std::string_view party, std::size_t n, Pool from, Pool to);

  const std::size_t limit_;
  const std::size_t client_share_;
  const std::size_t crowded_share_;
  const std::size_t small_body_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  std::size_t aside_ = 0;  // set aside for bodies begun
  KeyCounts<std::string> held_by_;
  KeyCounts<std::string> aside_by_;
  KeyCounts<std::string> bodies_;  // bodies in flight per party
  // The bodies waiting for their first bytes, in the order they came.
  struct Waiting {
    std::string party;
    std::size_t room = 0;  // what it asks for: its first bytes and what it sets aside
  };
  std::map<uint64_t, Waiting> waiting_;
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
  // `length`: the body's declared length, if it declared one (its first bytes set aside the rest).
  void begin(std::optional<std::size_t> length = std::nullopt);
  BodyBudget::Take take(std::size_t n);
  // Bytes taken but not read (they go back to what is set aside for the body, if anything is).
  void give_back(std::size_t n);
  // Gives back what it holds and ends the body.
  void release();
  bool fits(std::size_t n) const { return budget_.fits(party_, n); }
  std::size_t held() const { return held_; }

 private:
  BodyBudget& budget_;
  const std::string party_;
  std::size_t held_ = 0;
  std::optional<std::size_t> length_;
  std::size_t aside_ = 0;  // set aside for the rest of the body
  bool began_ = false;
  bool took_ = false;    // it has taken bytes before: its turn has come
  uint64_t ticket_ = 0;  // its place in line for its first bytes
};

}  // namespace quarn::http
