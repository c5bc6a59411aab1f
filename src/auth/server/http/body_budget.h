#pragma once
// What the bodies of all requests in flight may hold together, and what those of one client may
// hold of it. A body takes its bytes as they arrive, never before; a request whose next bytes do
// not fit is refused rather than kept waiting, so that no body ever waits for another while
// holding memory of its own. A client is whatever key the server tells clients apart by (the
// attempt limiter's): one client's bodies can fill only its own share, never the whole budget.
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace quarn::http {

// Four whole scan uploads at once; a form's few hundred bytes fit beside a crowd of them.
inline constexpr std::size_t kDefaultBodyBudget = 32 * 1024 * 1024;
// One whole scan upload and a large form beside it.
inline constexpr std::size_t kDefaultClientBodyShare = 10 * 1024 * 1024;

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t limit = kDefaultBodyBudget,
                      std::size_t client_share = kDefaultClientBodyShare)
      : limit_(limit), client_share_(client_share) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Takes `n` bytes for `client`; false, taking nothing, when that would pass the limit or the
  // client's share.
  bool take(std::string_view client, std::size_t n);
  void give_back(std::string_view client, std::size_t n);
  // Whether `n` more bytes of `client` would fit now.
  bool fits(std::string_view client, std::size_t n) const;

  std::size_t held() const;
  std::size_t held_by(std::string_view client) const;
  std::size_t limit() const { return limit_; }
  std::size_t client_share() const { return client_share_; }

 private:
  bool fits_locked(std::size_t client_held, std::size_t n) const;

  const std::size_t limit_;
  const std::size_t client_share_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  // Only clients holding something; an ordered map, since the keys come from the client.
  std::map<std::string, std::size_t, std::less<>> by_client_;
};

// The bytes one request's body holds of a budget; what it still holds goes back when it ends.
class BodyHold {
 public:
  BodyHold(BodyBudget& budget, std::string client) : budget_(budget), client_(std::move(client)) {}
  ~BodyHold() { release(); }
  BodyHold(const BodyHold&) = delete;
  BodyHold& operator=(const BodyHold&) = delete;

  bool take(std::size_t n);
  void give_back(std::size_t n);
  void release() { give_back(held_); }
  bool fits(std::size_t n) const { return budget_.fits(client_, n); }
  std::size_t held() const { return held_; }

 private:
  BodyBudget& budget_;
  const std::string client_;
  std::size_t held_ = 0;
};

}  // namespace quarn::http
