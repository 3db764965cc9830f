/*
 * Runs posted jobs on a fixed set of threads, which take them in the order they were queued; one
 * mutex guards the queue and the stop flag.
 */
#include "hall/hall_pool.h"

#include <sched.h>

#include <algorithm>

namespace sq::hall {

unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

WorkPool::WorkPool(unsigned threads, std::size_t queueLimit) : limit_(queueLimit) {
  for (unsigned i = 0; i < std::max(1u, threads); ++i)
    workers_.emplace_back([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(mutex_);
          ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
          // Tests the queue and not stopping_, so jobs already queued still run before the workers
          // end and the destructor's joins return.
          if (jobs_.empty()) return;
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        // Runs unlocked, so other workers and tryPost can go on meanwhile.
        job();
      }
    });
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& w : workers_) w.join();
}

bool WorkPool::tryPost(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (jobs_.size() >= limit_) return false;
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

std::size_t WorkPool::waiting() {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace sq::hall
