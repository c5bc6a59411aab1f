#include "auth/mail/outbox.h"

namespace quarn::mail {

MailOutbox::MailOutbox(TransportOptions options, unsigned threads)
    : options_(std::move(options)), thread_count_(threads == 0 ? 1 : threads) {}

MailOutbox::~MailOutbox() {
  {
    std::lock_guard lock(mutex_);
    stop_.request_stop();
    queue_.clear();
  }
  work_.notify_all();
  idle_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void MailOutbox::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stop_.stop_requested()) return;
    queue_.push_back(std::move(job));
    if (threads_.empty()) {
      for (unsigned i = 0; i < thread_count_; ++i) threads_.emplace_back([this] { run(); });
    }
  }
  work_.notify_one();
}

void MailOutbox::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void MailOutbox::run() {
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
