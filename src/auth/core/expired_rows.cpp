/*
 * Deletes expired sessions, then spent e-mail tokens, in batches, and repeats this on a background
 * thread. The time is read once per sweep, so all its batches share one cutoff. A stop request is
 * noticed between batches and cuts short the wait between sweeps. The mutex guards the sweep count
 * and is not held while rows are deleted.
 */
#include "auth/core/expired_rows.h"

#include <cstdio>

#include "auth/db/expired_rows.h"
#include "common/log_line.h"

namespace quarn::auth {
namespace {

// Deletes batch after batch while batches come back full.
template <class DeleteBatch>
Result<uint64_t, db::Error> delete_all(DeleteBatch delete_batch, std::stop_token stop) {
  uint64_t total = 0;
  while (!stop.stop_requested()) {
    auto deleted = delete_batch();
    if (!deleted) return err(std::move(deleted).error());
    total += *deleted;
    // A short batch means nothing is left: if a batch were 100 rows, 250 rows would go as 100, 100
    // and 50.
    if (*deleted < db::kExpiredRowBatch) break;
  }
  return total;
}

}  // namespace

SweptRows sweep_expired_rows(AuthState& state, std::stop_token stop) {
  SweptRows swept;
  const int64_t now = state.now();
  auto sessions = delete_all([&] { return db::delete_expired_sessions(*state.pool, now); }, stop);
  if (sessions) {
    swept.sessions = *sessions;
    auto tokens = delete_all([&] { return db::delete_spent_email_tokens(*state.pool, now); }, stop);
    if (tokens) {
      swept.tokens = *tokens;
      return swept;
    }
    sessions = err(std::move(tokens).error());
  }
  log_line("could not delete expired rows: ", sessions.error().text());
  return swept;
}

ExpiredRowSweeper::ExpiredRowSweeper(std::shared_ptr<AuthState> state,
                                     std::chrono::milliseconds interval)
    : state_(std::move(state)),
      interval_(interval),
      thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

ExpiredRowSweeper::~ExpiredRowSweeper() {
  thread_.request_stop();
  changed_.notify_all();
}

void ExpiredRowSweeper::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    sweep_expired_rows(*state_, stop);
    std::unique_lock lock(mutex_);
    ++sweeps_;
    changed_.notify_all();
    // The predicate is constantly false, so a notification alone does not end the wait; the
    // interval or a stop request does.
    changed_.wait_for(lock, stop, interval_, [] { return false; });
  }
}

void ExpiredRowSweeper::wait_for_sweeps(uint64_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return sweeps_ >= count; });
}

uint64_t ExpiredRowSweeper::sweeps() const {
  std::lock_guard lock(mutex_);
  return sweeps_;
}

}  // namespace quarn::auth
