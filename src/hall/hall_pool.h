// The pool that verifies submissions: a few threads of its own and a
// bounded queue, so that a slow verification never holds the threads that
// serve boards and health, and a flood of submissions is refused at once
// (the caller answers 503 with Retry-After) rather than queued without end.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sq::hall {

// The cores this process may run on (its CPU affinity, as taskset, a
// cgroup's cpuset or a unit's CPUAffinity= leave it), at least 1.
unsigned usableCores();

class WorkPool {
 public:
  WorkPool(unsigned threads, std::size_t queueLimit);
  ~WorkPool();
  // Queues `job`; false, and `job` dropped, when `queueLimit` jobs already wait.
  bool tryPost(std::function<void()> job);
  std::size_t waiting();
  unsigned threads() const { return static_cast<unsigned>(workers_.size()); }

 private:
  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace sq::hall
