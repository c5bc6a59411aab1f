#pragma once
// Where the service's mails leave from: a small pool of threads of their own, apart from the
// request workers, so that no page ever waits for a mail server. Nobody waits for a job; a job
// reports its own failure. The threads start with the first job.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "auth/mail/transport.h"

namespace quarn::mail {

class MailOutbox {
 public:
  // The stop token is set when the outbox closes; a send in progress then ends early.
  using Job = std::function<void(std::stop_token)>;

  explicit MailOutbox(TransportOptions options = {}, unsigned threads = 2);
  // Closes: jobs not yet started are dropped, running ones are asked to stop and awaited.
  ~MailOutbox();
  MailOutbox(const MailOutbox&) = delete;
  MailOutbox& operator=(const MailOutbox&) = delete;

  void post(Job job);
  // Until no job is queued or running (for an orderly shutdown, and for tests).
  void wait_idle();

  // The settings every send of this outbox uses.
  const TransportOptions& options() const { return options_; }

 private:
  void run();

  const TransportOptions options_;
  const unsigned thread_count_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  unsigned running_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace quarn::mail
