// What the hall counts for monitoring, and its text in Prometheus' format:
// requests by route and status, the verifier's seconds as a histogram, the
// submissions waiting for or in verification, database errors and the runs
// stored. Every count is this process's own since it started; the runs
// stored are the database's.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "hall/hall_storage.h"

namespace sq::hall {

class HallMetrics {
 public:
  // One request answered: called once, where its log line is written.
  // `databaseError`: the answer was a database's failure.
  void request(const std::string& method, const std::string& path, int status, bool databaseError);

  // One verification, from the moment it waits for the verifier until its
  // verdict: counted in the queue's depth while it lasts, and its seconds
  // observed at the end.
  class Verification {
   public:
    explicit Verification(HallMetrics& m);
    Verification(const Verification&) = delete;
    ~Verification();
    // Refused before it waited (the queue was full): leaves the queue's
    // depth and observes no time.
    void abandon() { observed_ = false; }

   private:
    HallMetrics& m_;
    double start_;
    bool observed_ = true;
  };

  // The page Prometheus scrapes; `storage` gives the runs stored (when the
  // database does not answer, that line is left out and the error counted).
  std::string text(Storage& storage);
  // The same with the runs stored given (nothing: the database did not say).
  std::string text(std::optional<std::int64_t> runsStored);

  static constexpr std::array<double, 11> BUCKETS = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,   0.25,   0.5,   1,     2.5};

 private:
  std::mutex mutex_;
  std::map<std::string, std::uint64_t> requests_;  // the labels' text -> count
  std::array<std::uint64_t, BUCKETS.size() + 1> buckets_{};  // the last: over every bucket
  double verifySeconds_ = 0;
  std::uint64_t verifications_ = 0;
  std::atomic<int> queued_ = 0;
  std::atomic<std::uint64_t> databaseErrors_ = 0;
};

// The route a request took, as a pattern ("/api/runs/:id"), never its path,
// so that the metrics hold a handful of series however many paths are asked for.
std::string routeOf(const std::string& path);

}  // namespace sq::hall
