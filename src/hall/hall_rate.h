// A rate limit per client address: a bucket of requests that refills at a
// steady rate. It lives in one process: several processes behind one load
// balancer each count on their own, so the limit a client meets is per
// process (a shared limit belongs to the proxy in front of them).
#pragma once
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sq::hall {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  // `perMinute` requests a minute on average, `burst` at once; 0 per minute: no limit.
  RateLimit(double perMinute, double burst) : perSecond_(perMinute / 60.0), burst_(burst) {}
  // Takes one request for `address` at `now`: 0 when it may go ahead, or the
  // whole seconds until it could (at least 1).
  int take(const std::string& address, Clock::time_point now = Clock::now());
  // How many times the table of addresses has been swept of quiet ones: the
  // work a flood of addresses costs beyond one lookup a request.
  std::size_t sweeps();

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  // Addresses the table holds before the full buckets are first swept out.
  static constexpr std::size_t SWEEP_FROM = 50000;
  double perSecond_;
  double burst_;
  std::size_t sweepAt_ = SWEEP_FROM;
  std::size_t sweeps_ = 0;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace sq::hall
