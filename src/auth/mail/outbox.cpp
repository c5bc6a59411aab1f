/*
 * Turns each posted mail into a job and runs it on worker threads. post wraps composing and
 * sending in one closure, post_job queues it and wakes a worker, and run takes jobs from the front
 * and calls them with the mutex released. The mutex guards the queue and the running count, which
 * change together when a job is taken, so wait_idle never sees a job in neither.
 */
#include "auth/mail/outbox.h"

#include <cstdio>
#include <string>

#include "auth/mail/send_mail.h"
#include "common/log_line.h"

namespace quarn::mail {
namespace {

// The error may quote an address as a visitor typed it (registration lets line breaks
// through): log_line marks them, so nobody can add lines of their own.
void print_failure(const LogRequest& asked_by, std::string_view prefix, const MailError& e) {
  log_line(asked_by, prefix, e.display());
}

}  // namespace

SmtpOutbox::SmtpOutbox(TransportOptions options, unsigned threads, std::size_t max_waiting)
    : options_(std::move(options)),
      thread_count_(threads == 0 ? 1 : threads),
      max_waiting_(max_waiting) {}

SmtpOutbox::~SmtpOutbox() {
  {
    std::lock_guard lock(mutex_);
    // Requested under the mutex, so that a worker between testing its condition and falling asleep
    // cannot miss the wake-up.
    stop_.request_stop();
    queue_.clear();
  }
  work_.notify_all();
  idle_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void SmtpOutbox::post(auth::SmtpConfig server, Compose compose, std::string failure,
                      LogRequest asked_by) {
  // The failure prefix is copied, not moved, because the full branch below still needs it.
  const Posted posted = post_job([this, server = std::move(server), compose = std::move(compose),
                                  failure, asked_by](std::stop_token stop) {
    std::optional<auth::OutgoingMail> mail = compose();
    if (!mail) return;
    auto sent = send_mail(server, mail->to, mail->subject, mail->body, options_, std::move(stop));
    if (!sent) print_failure(asked_by, failure, sent.error());
  });
  if (posted == Posted::full) {
    print_failure(asked_by, failure,
                  MailError::send_failed("too many mails are waiting to be sent"));
  }
}

SmtpOutbox::Posted SmtpOutbox::post_job(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stop_.stop_requested()) return Posted::closed;
    // Running jobs do not count: with 2 threads and a limit of 1000, up to 1002 jobs can be held.
    if (queue_.size() >= max_waiting_) return Posted::full;
    queue_.push_back(std::move(job));
    if (threads_.empty()) {
      for (unsigned i = 0; i < thread_count_; ++i) threads_.emplace_back([this] { run(); });
    }
  }
  work_.notify_one();
  return Posted::queued;
}

void SmtpOutbox::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void SmtpOutbox::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    work_.wait(lock, [&] { return stop_.stop_requested() || !queue_.empty(); });
    if (stop_.stop_requested()) break;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    job(stop_.get_token());
    job = nullptr;  // whatever the job holds goes before the outbox looks idle
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_.notify_all();
  }
  if (running_ == 0) idle_.notify_all();
}

}  // namespace quarn::mail
