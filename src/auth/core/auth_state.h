#pragma once
// The one state the account service shares between all requests: configuration, database pool,
// the pending app sign-ins and the sign-in attempts (each map behind its own lock, held for one
// operation only, never across a wait and never together), and two flags derived once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "auth/core/attempt_log.h"
#include "auth/core/mail_outbox.h"
#include "auth/core/pending_logins.h"
#include "auth/core/service_config.h"
#include "auth/core/work_seats.h"
#include "auth/db/pool.h"
#include "auth/records/app_records.h"
#include "common/clock.h"

namespace quarn::auth {

// A value reachable only while its mutex is held.
template <class T>
class Locked {
 public:
  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  std::mutex mutex_;
  T value_;
};

class AuthState {
 public:
  // `pool` may be empty only where nothing touches storage (tests of the in-memory parts).
  // `clock` must outlive the state; every "now" of the account operations comes from it.
  // `mail` sends the service's mails; without it no mail is ever sent.
  static std::shared_ptr<AuthState> create(ServiceConfig config, std::shared_ptr<db::Pool> pool,
                                           const Clock& clock = system_clock(),
                                           std::unique_ptr<MailOutbox> mail = nullptr);

  const ServiceConfig config;
  const std::shared_ptr<db::Pool> pool;
  const Clock& clock;
  // The public URL begins with "https://" (exactly, case-sensitive).
  const bool secure_cookies;
  // The public URL's host is not a loopback name, so a proxy may stand in front of the service.
  const bool trust_forwarded;

  Locked<PendingLogins> pending_logins;
  Locked<AttemptLog> attempts;
  // Places for the costly answers: pages read from a stored report and list pages (waiting for
  // their turn, being made or sent), and exports being sent. Each holds up to one report's text,
  // or one part of its page, at a time; only a few of them are being made at once (the server's
  // pool of heavy work), in turn by account. The totals leave room for many accounts beside the
  // few that use all of theirs.
  const std::shared_ptr<WorkSeats> renders =
      WorkSeats::create({.total = 256, .per_client = 8, .per_network = 16, .per_account = 4});
  const std::shared_ptr<WorkSeats> exports =
      WorkSeats::create({.total = 32, .per_client = 4, .per_network = 8, .per_account = 2});
  // Typed passwords checked against a hash so far, real or dummy (check_password).
  std::atomic<uint64_t> password_checks{0};

  // now_unix of the state's clock.
  int64_t now() const;

 private:
  AuthState(ServiceConfig c, std::shared_ptr<db::Pool> p, const Clock& clk, bool secure, bool trust,
            std::unique_ptr<MailOutbox> mail);

 public:
  // The background sends, or none. Declared last so that it closes first: its jobs use the
  // members above through a plain reference, and none of them outlives the state.
  const std::unique_ptr<MailOutbox> mail_outbox;
};

}  // namespace quarn::auth
