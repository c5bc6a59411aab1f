#pragma once
// Places for costly work that clients share (rendering a stored report, a list page or an export
// in flight), counted in total, per client (the attempt limiter's key), per network (the
// client's, client_network) and per account. Work that finds no place is refused at once rather
// than kept waiting: one client's, network's or account's crowd holds at most its own places, and
// what the work holds in memory stays bounded however many ask. The total is several times what
// one account or network may hold, so that a few accounts' crowds leave places for everyone
// else; the work holding places takes its turns on the server's pools.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/key_counts.h"

namespace quarn::auth {

struct SeatLimits {
  std::size_t total = 0;
  std::size_t per_client = 0;
  std::size_t per_network = 0;
  std::size_t per_account = 0;
};

class WorkSeats : public std::enable_shared_from_this<WorkSeats> {
 public:
  static std::shared_ptr<WorkSeats> create(SeatLimits limits);
  WorkSeats(const WorkSeats&) = delete;
  WorkSeats& operator=(const WorkSeats&) = delete;

  // One place, given back when it ends (it keeps the seats alive until then).
  class Seat {
   public:
    Seat(Seat&& other) noexcept = default;
    Seat& operator=(Seat&& other) noexcept {
      if (this != &other) {
        reset();
        seats_ = std::move(other.seats_);
        client_ = std::move(other.client_);
        network_ = std::move(other.network_);
        session_ = std::move(other.session_);
        account_ = other.account_;
      }
      return *this;
    }
    ~Seat() { reset(); }
    void reset();

   private:
    friend class WorkSeats;
    Seat(std::shared_ptr<WorkSeats> seats, std::string client, std::string network,
         std::string session, std::optional<uint64_t> account)
        : seats_(std::move(seats)),
          client_(std::move(client)),
          network_(std::move(network)),
          session_(std::move(session)),
          account_(account) {}
    std::shared_ptr<WorkSeats> seats_;
    std::string client_;
    std::string network_;
    std::string session_;  // empty: none
    // None while the seat holds only its client's place.
    std::optional<uint64_t> account_;
  };

  // None when the total, the client's, the network's or the account's places are all taken.
  std::optional<Seat> claim(std::string_view client, std::string_view network, uint64_t account);
  // In two steps, for work whose account is known only after a lookup: the client's, its
  // network's and its session's place (one of the total; a session, the key its request names,
  // may hold as many as an account) first, so that a client or a session whose places are all
  // taken is refused before anything is looked up for it, from whatever addresses it comes; then
  // the account's, false when those are all taken (the seat keeps its first places until it
  // goes). `seat` is one of these seats, holding no account's place yet.
  std::optional<Seat> claim_client(std::string_view client, std::string_view network,
                                   std::string_view session = {});
  bool claim_account(Seat& seat, uint64_t account);

  std::size_t taken() const;
  std::size_t taken_by_client(std::string_view client) const;
  std::size_t taken_by_network(std::string_view network) const;
  std::size_t taken_by_account(uint64_t account) const;
  const SeatLimits& limits() const { return limits_; }

 private:
  explicit WorkSeats(SeatLimits limits) : limits_(limits) {}
  std::optional<Seat> claim_places(std::string_view client, std::string_view network,
                                   std::string_view session, std::optional<uint64_t> account);
  void release(std::string_view client, std::string_view network, std::string_view session,
               std::optional<uint64_t> account);

  const SeatLimits limits_;
  mutable std::mutex mutex_;
  std::size_t taken_ = 0;
  KeyCounts<std::string> by_client_;
  KeyCounts<std::string> by_network_;
  KeyCounts<std::string> by_session_;
  KeyCounts<uint64_t> by_account_;
};

}  // namespace quarn::auth
