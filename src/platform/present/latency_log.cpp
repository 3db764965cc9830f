#include "platform/present/latency_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console/clock.h"

namespace sq {
namespace {

std::int64_t unixNanoseconds() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

bool naiveHostRequested() { return environment("SQ_NAIVE_HOST") == "1"; }

LatencyLog::LatencyLog() : LatencyLog(environment("SQ_LATENCY_LOG")) {}

LatencyLog::LatencyLog(std::string path) : on_(!path.empty()), path_(std::move(path)) {
  if (!on_) return;
  started_ = monotonicSeconds();
  startedUnixNs_ = unixNanoseconds();
  keys_.reserve(4096);
}

LatencyLog::~LatencyLog() {
  if (!on_) return;
  // A log that cannot be written costs the game nothing: the benchmark
  // that asked for it notices the missing file.
  if (std::FILE* f = std::fopen(path_.c_str(), "w")) {
    const std::string t = text();
    std::fwrite(t.data(), 1, t.size(), f);
    std::fclose(f);
  }
}

void LatencyLog::noteKey(double when) {
  // The key before it never changed the screen (a move into a wall, say).
  if (!keys_.empty() && keys_.back().changed < 0) {
    keys_.pop_back();
    ++unchanged_;
  }
  keys_.push_back(Key{when});
}

void LatencyLog::noteChange(std::uint64_t version) {
  seenVersion_ = version;
  const double now = monotonicSeconds();
  for (auto k = keys_.rbegin(); k != keys_.rend() && k->changed < 0; ++k) k->changed = now;
}

void LatencyLog::notePresent() {
  const double now = monotonicSeconds();
  if (firstPresent_ < 0) {
    firstPresent_ = now;
    firstPresentUnixNs_ = unixNanoseconds();
  }
  for (auto k = keys_.rbegin(); k != keys_.rend() && k->presented < 0; ++k)
    if (k->changed >= 0) k->presented = now;
}

// One line of "name value" each, then two lines per timed key: seconds from
// its arrival to the change seen and to the picture presented (-1: never),
// and the real time it arrived.
std::string LatencyLog::text() const {
  std::string out;
  char line[128];
  std::snprintf(line, sizeof line, "host_started_unix_ns %lld\n", static_cast<long long>(startedUnixNs_));
  out += line;
  std::snprintf(line, sizeof line, "first_present_unix_ns %lld\n", static_cast<long long>(firstPresentUnixNs_));
  out += line;
  std::snprintf(line, sizeof line, "first_present_after_host_s %.6f\n", firstPresent_ < 0 ? -1.0 : firstPresent_ - started_);
  out += line;
  std::snprintf(line, sizeof line, "keys_unchanged %d\n", unchanged_);
  out += line;
  for (const Key& k : keys_) {
    if (k.changed < 0) continue;  // the last key, if it changed nothing
    std::snprintf(line, sizeof line, "key %.9f %.9f\n", k.changed - k.arrived,
                  k.presented < 0 ? -1.0 : k.presented - k.arrived);
    out += line;
    // The same moment as a real time, for figures taken outside the program.
    const auto arrivedNs = startedUnixNs_ + static_cast<std::int64_t>((k.arrived - started_) * 1e9);
    std::snprintf(line, sizeof line, "key_arrived_unix_ns %lld\n", static_cast<long long>(arrivedNs));
    out += line;
  }
  return out;
}

}  // namespace sq
