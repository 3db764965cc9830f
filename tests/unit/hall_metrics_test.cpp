#include "hall/hall_metrics.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace sq::hall {
namespace {

bool has(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

TEST(HallMetrics, RoutesArePatternsNeverPaths) {
  const struct {
    const char* path;
    const char* route;
  } cases[] = {
      {"/api/runs", "/api/runs"},
      {"/api/runs/123", "/api/runs/:id"},
      {"/api/runs/12x", "/api/other"},
      {"/api/boards", "/api/boards"},
      {"/api/boards/machine", "/api/boards/machine"},
      {"/api/boards/standard", "/api/boards/standard"},
      {"/api/boards/standard/17", "/api/boards/standard/:number"},
      {"/api/boards/machine/standard/17", "/api/boards/machine/standard/:number"},
      {"/api/boards/daily/2026-12-25", "/api/boards/daily/:date"},
      {"/api/boards/machine/daily/2026-12-25", "/api/boards/machine/daily/:date"},
      {"/api/health", "/api/health"},
      {"/api/anything/else", "/api/other"},
      {"/", "page"},
      {"/shimmerquestling.wasm", "page"},
  };
  for (const auto& c : cases) EXPECT_EQ(routeOf(c.path), c.route) << c.path;
}

TEST(HallMetrics, RequestsByRouteAndStatusAndAHistogramOfVerifications) {
  HallMetrics m;
  m.request("GET", "/api/runs/1", 200, false);
  m.request("GET", "/api/runs/2", 200, false);
  m.request("BREW", "/api/runs", 503, true);
  { HallMetrics::Verification quick(m); }
  {
    HallMetrics::Verification slow(m);
    EXPECT_TRUE(has(m.text(std::nullopt), "shimmerquestling_hall_verification_queue_depth 1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  const std::string t = m.text(std::int64_t{7});
  EXPECT_TRUE(has(t, R"(shimmerquestling_hall_requests_total{method="GET",route="/api/runs/:id",status="200"} 2)")) << t;
  EXPECT_TRUE(has(t, R"(shimmerquestling_hall_requests_total{method="other",route="/api/runs",status="503"} 1)")) << t;
  EXPECT_TRUE(has(t, "shimmerquestling_hall_database_errors_total 1")) << t;
  EXPECT_TRUE(has(t, "shimmerquestling_hall_verification_queue_depth 0")) << t;
  // Cumulative buckets: the slow one (at least 30 ms) is in none up to 25 ms, and both are in +Inf.
  EXPECT_TRUE(has(t, R"(shimmerquestling_hall_verification_seconds_bucket{le="0.025"} 1)") ||
              has(t, R"(shimmerquestling_hall_verification_seconds_bucket{le="0.025"} 0)")) << t;
  EXPECT_TRUE(has(t, R"(shimmerquestling_hall_verification_seconds_bucket{le="+Inf"} 2)")) << t;
  EXPECT_TRUE(has(t, "shimmerquestling_hall_verification_seconds_count 2")) << t;
  EXPECT_TRUE(has(t, "shimmerquestling_hall_runs_stored 7")) << t;
  EXPECT_EQ(m.text(std::nullopt).find("runs_stored"), std::string::npos) << "no line when the database did not say";
}

}  // namespace
}  // namespace sq::hall
