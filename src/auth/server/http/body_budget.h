#pragma once
// What the bodies of all requests in flight may hold together, and what those of one client may
// hold of it. A body takes its bytes as they arrive, never before. A client is whatever key the
// server tells clients apart by (the attempt limiter's).
//
// Each client may hold its share (a whole upload and a form beside it) while the budget could
// give that much to every client with a body in flight. Once more clients have bodies in flight,
// each may hold only the crowded share (one whole upload): a client holding more is refused its
// next bytes, and since every body must keep a minimum pace, that room comes back within
// seconds. So a few clients holding their full shares cannot keep another's upload out for
// longer than that. Bytes that fit the client's share but not the budget wait when what
// clients hold beyond the crowded share would make the room; otherwise they are refused, so no
// body ever waits for bodies that are within their shares.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "common/key_counts.h"

namespace quarn::http {

// Four whole scan uploads at once; a form's few hundred bytes fit beside a crowd of them.
inline constexpr std::size_t kDefaultBodyBudget = 32 * 1024 * 1024;
// One whole scan upload and a large form beside it.
inline constexpr std::size_t kDefaultClientBodyShare = 10 * 1024 * 1024;
// One whole scan upload.
inline constexpr std::size_t kDefaultCrowdedBodyShare = 8 * 1024 * 1024;

class BodyBudget {
 public:
  enum class Take {
    taken,
    wait,     // nothing taken; room comes back once clients over their share are refused
    refused,  // nothing taken
  };

  // `crowded_share` is at most `client_share`.
  explicit BodyBudget(std::size_t limit = kDefaultBodyBudget,
                      std::size_t client_share = kDefaultClientBodyShare,
                      std::size_t crowded_share = kDefaultCrowdedBodyShare);
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // A body of `client` is read or handled from now until body_ended: the client counts among
  // those with bodies in flight.
  void body_began(std::string_view client);
  void body_ended(std::string_view client);
  // Takes `n` bytes for `client`.
  Take take(std::string_view client, std::size_t n);
  void give_back(std::string_view client, std::size_t n);
  // Whether a body of `n` bytes that `client` would begin could be held, now or after a wait.
  bool fits(std::string_view client, std::size_t n) const;

  std::size_t held() const;
  std::size_t held_by(std::string_view client) const;
  std::size_t limit() const { return limit_; }
  std::size_t client_share() const { return client_share_; }
  std::size_t crowded_share() const { return crowded_share_; }

 private:
  Take judge_locked(std::string_view client, std::size_t n) const;
  std::size_t beyond_crowded_share(std::size_t held) const;
  void set_held_locked(std::string_view client, std::size_t before, std::size_t after);

  const std::size_t limit_;
  const std::size_t client_share_;
  const std::size_t crowded_share_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  // What clients hold beyond the crowded share, all together.
  std::size_t beyond_crowded_ = 0;
  KeyCounts<std::string> held_by_;
  KeyCounts<std::string> bodies_;  // bodies in flight per client
};

// What one request's body holds of a budget; what it still holds goes back when it ends.
class BodyHold {
 public:
  BodyHold(BodyBudget& budget, std::string client) : budget_(budget), client_(std::move(client)) {}
  ~BodyHold() { release(); }
  BodyHold(const BodyHold&) = delete;
  BodyHold& operator=(const BodyHold&) = delete;

  // The request's body is about to be read: its client counts among those with bodies in flight.
  void begin();
  BodyBudget::Take take(std::size_t n);
  void give_back(std::size_t n);
  // Gives back what it holds and ends the body.
  void release();
  bool fits(std::size_t n) const { return budget_.fits(client_, n); }
  std::size_t held() const { return held_; }

 private:
  BodyBudget& budget_;
  const std::string client_;
  std::size_t held_ = 0;
  bool began_ = false;
};

}  // namespace quarn::http
