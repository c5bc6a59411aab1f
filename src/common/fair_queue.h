#pragma once
// Work of many parties, taken in turn. Each job is charged to a party (an account, or a client
// whose account is not known yet) and to the network the request came from. A party's jobs are
// taken in the order they came; across parties, the next job is the one of the party that has
// used the least time (a party's jobs are charged what its last one took when they begin, and
// what they took when they end; a party new to the queue starts level with the least of those
// already in it, so nobody saves time up), then of the party whose last turn is longest ago (a
// party new to the queue joins the round at its end). A party that leaves the queue ahead of
// that level and comes back soon (an export whose next part is asked for once the last one was
// sent) comes back where it was: it does not shed the time it used by leaving between its jobs.
// But no party is held more than `most_ahead` ahead of the least served: one whose job took long
// waits for the others to make up that much, not all it used. So a party of short requests is
// not kept behind the long ones of a crowd, turn for turn, and no stream of newcomers keeps a
// party waiting. No party and no network runs more than its share at once, nor long jobs more
// than theirs, so that what one crowd leaves free is there for the next newcomer at once,
// however much the crowd asks. Not locked itself: its owner's lock guards it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/key_counts.h"

namespace quarn {

struct Charge {
  std::string party;
  std::string network;
  // Known to be long work before it runs, however short its party's recent jobs were: a part of a
  // long answer (a body made while it is sent, part after part: a crowd's many quick parts must
  // never hold every thread that a short request needs), or the decoding of a large body (a
  // client's uploads come apart, and its party is new to the queue at each).
  bool known_long = false;
};

struct FairShares {
  std::size_t per_party = 1;    // jobs of one party running at once
  std::size_t per_network = 1;  // jobs from one network running at once
  // Long jobs running at once: those of a party whose recent jobs took more than `long_seconds`
  // (the last one, or half of what counted before when more: one short job between long ones
  // does not make the next one short). Fewer than the threads, so that a short job (a small page)
  // finds a thread free while long ones (pages of large reports) take all they may.
  std::size_t long_jobs = SIZE_MAX;
  double long_seconds = 0.05;
  // Whether a job's length, for the long jobs, is the processor time its thread used rather than
  // the time it took: on a pool of processor work, a job that waited for the processor while
  // others had it (a small page beside a crowd's large ones) is no long job.
  bool long_by_processor = false;
  // How long a party gone from the queue is remembered where it was.
  double remember_seconds = 1.0;
  // How far a party's used time may run ahead of the least served party's: a party whose jobs
  // took long (another user's list page while a crowd holds the database) then waits for the
  // others' turns to make up that much, not for them to make up all it used.
  double most_ahead = 0.1;
};

class FairQueue {
 public:
  using Job = std::function<void()>;
  explicit FairQueue(FairShares shares) : shares_(shares) {}

  void push(const Charge& charge, Job job);

  struct Taken {
    Job job;
    Charge charge;
    double charged = 0;     // seconds charged to its party when it began
    bool long_job = false;  // counted among the long jobs
  };
  // Which jobs a thread takes: any, or only those that count among the long jobs, or only those
  // that do not (a pool whose long jobs run on threads of their own, at a lower priority).
  enum class Takes { any, long_only, short_only };
  // The next job in turn of those `which` names, counted as running until done(); none when
  // nothing waits or every party and network with such jobs waiting is at its share.
  std::optional<Taken> take(Takes which = Takes::any);
  // A job taken has ended after `seconds`, of which its thread used `processor_seconds`.
  void done(const Taken& taken, double seconds = 0, double processor_seconds = 0);
  // Every job still waiting, in no particular order (dropped when the work stops).
  void clear();

  std::size_t waiting() const { return waiting_; }
  std::size_t running() const { return running_; }
  std::size_t running_for_party(std::string_view party) const { return by_party_.of(party); }
  std::size_t running_for_network(std::string_view network) const {
    return by_network_.of(network);
  }
  // Parties gone from the queue whose used time is remembered.
  std::size_t remembered() const { return left_.size(); }
  // At most this many are remembered, the longest gone forgotten first.
  static constexpr std::size_t kRemembered = 1024;

 private:
  struct Queued {
    Job job;
    std::string network;
    bool known_long = false;
  };
  struct Party {
    std::deque<Queued> jobs;
    uint64_t last_turn = 0;  // new to the queue: the turn it came at
    uint64_t arrived = 0;    // the order parties came in
  };
  // The time of a party with jobs waiting or running.
  struct Used {
    double seconds = 0;  // from where it started in the queue
    double last = 0;     // what its last job took
    double length = 0;   // how long its recent jobs were, as the long jobs count it
    std::size_t jobs = 0;
  };
  // Whether `next`, a job of the party that has used `used`, counts among the long jobs.
  bool is_long(const Queued& next, const Used& used) const;
  // The level rises to the least used time of the parties in the queue.
  void raise_level();
  // Keeps a party's used time within `most_ahead` of the level.
  void hold_to_level(Used& used) const;
  // A party's last job has ended and none waits: it goes, remembered when ahead of the level.
  void leave(std::map<std::string, Used, std::less<>>::iterator used);

  const FairShares shares_;
  // The parties with jobs waiting.
  std::map<std::string, Party, std::less<>> parties_;
  std::map<std::string, Used, std::less<>> used_;
  // Parties that left the queue ahead of `level_`: their used time, and the order they left in.
  struct Left {
    double seconds = 0;
    uint64_t order = 0;
    std::chrono::steady_clock::time_point at;
  };
  std::map<std::string, Left, std::less<>> left_;
  std::map<uint64_t, std::string> left_order_;
  uint64_t departures_ = 0;
  // Where a party new to the queue starts: the least used time of the parties in it, as last
  // seen (when a party came or a job ended), never lower.
  double level_ = 0;
  KeyCounts<std::string> by_party_;  // jobs running
  KeyCounts<std::string> by_network_;
  std::size_t waiting_ = 0;
  std::size_t running_ = 0;
  std::size_t running_long_ = 0;
  uint64_t turns_ = 0;
  uint64_t arrivals_ = 0;
};

}  // namespace quarn
