#pragma once
// Where the service's mails leave from: a small pool of threads of their own, apart from the
// request workers, so that no page ever waits for a mail server. Nobody waits for a job; a job
// reports its own failure. The threads start with the first job.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "auth/core/mail_outbox.h"
#include "auth/mail/transport.h"

namespace quarn::mail {

class SmtpOutbox final : public auth::MailOutbox {
 public:
  // The stop token is set when the outbox closes; a send in progress then ends early.
  using Job = std::function<void(std::stop_token)>;

  // Every visitor's mails wait in one queue. The attempt limiter holds each client to a few, but
  // a flood from many addresses while the mail server is slow would grow it without end: past
  // `max_waiting` jobs a mail is not queued, and its failure line says so.
  static constexpr std::size_t kMaxWaiting = 1000;

  enum class Posted { queued, full, closed };

  explicit SmtpOutbox(TransportOptions options = {}, unsigned threads = 2,
                      std::size_t max_waiting = kMaxWaiting);
  // Closes: jobs not yet started are dropped, running ones are asked to stop and awaited.
  ~SmtpOutbox() override;
  SmtpOutbox(const SmtpOutbox&) = delete;
  SmtpOutbox& operator=(const SmtpOutbox&) = delete;

  // Composes the mail, sends it with this outbox's settings and prints the failure line.
  void post(auth::SmtpConfig server, Compose compose, std::string failure,
            LogRequest asked_by) override;
  void wait_idle() override;

  // Any job, on the outbox's threads; not queued when the outbox is full or closed.
  Posted post_job(Job job);
  // The settings every send of this outbox uses.
  const TransportOptions& options() const { return options_; }

 private:
  void run();

  const TransportOptions options_;
  const unsigned thread_count_;
  const std::size_t max_waiting_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  unsigned running_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace quarn::mail
