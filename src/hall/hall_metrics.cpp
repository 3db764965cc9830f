/*
 * Turns answered requests and timed verifications into counters and prints them as one text page.
 * A request becomes a label string counted in a map; a verification is timed by a scoped object
 * whose constructor and destructor do the counting. One mutex guards the map, the histogram and
 * its totals, while the queue depth and the database errors are atomics changed outside it. The
 * storage is asked for its run count before that mutex is taken, so a slow database does not hold
 * up the counting.
 */
#include "hall/hall_metrics.h"

#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>

namespace sq::hall {
namespace {

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

}  // namespace

// Exact paths come first, then the patterns. A run ID of 19 digits falls to /api/other, and a path
// outside /api/ becomes page. The first group keeps the machine part: /api/boards/machine/daily/x
// gives /api/boards/machine/daily/:date.
std::string routeOf(const std::string& path) {
  static const std::regex run(R"(/api/runs/[0-9]{1,18})");
  static const std::regex board(R"((/api/boards(/machine)?)/(standard|daily)/[^/]*)");
  if (path == "/api/runs" || path == "/api/boards" || path == "/api/boards/machine" || path == "/api/boards/standard" ||
      path == "/api/health")
    return path;
  if (std::regex_match(path, run)) return "/api/runs/:id";
  std::smatch m;
  if (std::regex_match(path, m, board)) return m[1].str() + (m[3] == "standard" ? "/standard/:number" : "/daily/:date");
  if (path.starts_with("/api/")) return "/api/other";
  return "page";
}

void HallMetrics::request(const std::string& method, const std::string& path, int status, bool databaseError) {
  const bool known = method == "GET" || method == "HEAD" || method == "POST";
  // Method and route come from fixed sets, so no quote or backslash in a request can reach the
  // label text and break the format.
  const std::string labels = "method=\"" + (known ? method : std::string("other")) + "\",route=\"" + routeOf(path) +
                             "\",status=\"" + std::to_string(status) + "\"";
  if (databaseError) ++databaseErrors_;
  std::lock_guard lock(mutex_);
  ++requests_[labels];
}

HallMetrics::Verification::Verification(HallMetrics& m) : m_(m), start_(seconds()) { ++m_.queued_; }

HallMetrics::Verification::~Verification() {
  const double took = seconds() - start_;
  // The depth falls for an abandoned verification too, since the constructor raised it.
  --m_.queued_;
  if (!observed_) return;
  // Finds the first bound not below the time: 0.003 s passes 0.001 and 0.0025 and lands at index
  // 2, while 3 s passes all eleven and lands in the extra last slot.
  std::size_t bucket = 0;
  while (bucket < BUCKETS.size() && took > BUCKETS[bucket]) ++bucket;
  std::lock_guard lock(m_.mutex_);
  ++m_.buckets_[bucket];
  m_.verifySeconds_ += took;
  ++m_.verifications_;
}

std::string HallMetrics::text(Storage& storage) {
  std::optional<std::int64_t> runs;
  try {
    runs = storage.runCount();
  } catch (const StorageError&) {
    // Counted before the page is written, so this scrape already shows its own failure.
    ++databaseErrors_;
  }
  return text(runs);
}

std::string HallMetrics::text(std::optional<std::int64_t> runs) {
  std::ostringstream out;
  std::lock_guard lock(mutex_);
  out << "# HELP shimmerquestling_hall_requests_total Requests answered, by method, route and status.\n"
         "# TYPE shimmerquestling_hall_requests_total counter\n";
  for (const auto& [labels, count] : requests_)
    out << "shimmerquestling_hall_requests_total{" << labels << "} " << count << '\n';
  out << "# HELP shimmerquestling_hall_verification_seconds Time from a submission's wait for the verifier to its verdict.\n"
         "# TYPE shimmerquestling_hall_verification_seconds histogram\n";
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i <= BUCKETS.size(); ++i) {
    // Each slot holds its own count, but the format wants running totals, so the +Inf line equals
    // the count printed below.
    cumulative += buckets_[i];
    out << "shimmerquestling_hall_verification_seconds_bucket{le=\"" << (i < BUCKETS.size() ? number(BUCKETS[i]) : "+Inf")
        << "\"} " << cumulative << '\n';
  }
  out << "shimmerquestling_hall_verification_seconds_sum " << number(verifySeconds_) << '\n'
      << "shimmerquestling_hall_verification_seconds_count " << verifications_ << '\n'
      << "# HELP shimmerquestling_hall_verification_queue_depth Submissions waiting for or in verification.\n"
         "# TYPE shimmerquestling_hall_verification_queue_depth gauge\n"
      << "shimmerquestling_hall_verification_queue_depth " << queued_.load() << '\n'
      << "# HELP shimmerquestling_hall_database_errors_total Requests the database failed, and scrapes it failed.\n"
         "# TYPE shimmerquestling_hall_database_errors_total counter\n"
      << "shimmerquestling_hall_database_errors_total " << databaseErrors_.load() << '\n';
  if (runs)
    out << "# HELP shimmerquestling_hall_runs_stored Runs in the database, hidden ones included.\n"
           "# TYPE shimmerquestling_hall_runs_stored gauge\n"
        << "shimmerquestling_hall_runs_stored " << *runs << '\n';
  return out.str();
}

}  // namespace sq::hall
