#include "verify/verifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

#include "app/program_flow.h"
#include "game/board.h"
#include "game/daily_board.h"
#include "platform/console/calendar.h"
#include "platform/console/clock.h"
#include "platform/console/console.h"
#include "platform/console/failure.h"
#include "platform/console/key_buffer.h"
#include "platform/hosts/headless/headless_host.h"
#include "replay/replay_file.h"
#include "replay/replay_seam.h"
#include "verify/pace.h"
#include "verify/sha256.h"

namespace sq {

namespace {

// A replay's span: far longer than a game, its title and its best-times
// step take a person, short enough that playing it costs a fraction of a
// second.
constexpr double MAX_GAME_SECONDS = 3600;
// Keys, breaks, quits and clock readings: a person pressing ten keys a
// second for the whole span would stay below it.
constexpr std::uint64_t MAX_EVENTS = 50000;

// The fastest a key comes is a held key's repeat: a PC keyboard repeats at
// most 30 times a second (a 33 ms period), and desktop systems' repeat
// settings top out near there. A recorded moment is when the host handed
// the key to the game, which on a busy machine can be several milliseconds
// late, so two repeats may show closer than 33 ms; the bound leaves a third
// of the period for that.
constexpr std::int64_t MIN_KEY_GAP_MICROSECONDS = 20000;

// A reading is the time of day in whole ticks, cut to hundredths and kept in
// single precision; the start line is the same clock in whole ticks. So an
// honest reading lies within one tick of the start plus its moment, give or
// take the hundredth and the single precision's step near midnight.
constexpr double CLOCK_TOLERANCE = 1 / TICKS_PER_SECOND + 0.02;

// Console calls a playback may make: about one a millisecond of replay time
// while the game polls (the console's shortest wait), twice that for
// safety, over the longest span and the seconds a playback runs on after
// its last event, and a few for each event. An honest replay within the
// other limits never comes near it; it bounds the work whatever the waits do.
std::uint64_t workBound(const VerifyLimits& limits) {
  return static_cast<std::uint64_t>(2000 * (limits.maxGameSeconds + 10)) + 64 * limits.maxEvents;
}

// Lines beside the events: the version, start, board and end lines, and a
// few comments.
constexpr std::uint64_t OTHER_LINES = 16;

constexpr const char* OUT_OF_WORK = "the playback took more steps than the work budget allows";
constexpr const char* GAME_OVER = "the standard game on the player's own board finished";
constexpr const char* CUSTOM_WORLD = "the run chose a custom world, which no list ranks";

// The headless host under the playback, counting the console's calls.
class BoundedHost final : public HeadlessHost {
 public:
  BoundedHost(double startTimeOfDay, std::uint64_t bound) : HeadlessHost(startTimeOfDay), bound_(bound) {}
  void pump() override {
    if (++work_ > bound_) {
      exhausted_ = true;
      throw HostStop{OUT_OF_WORK};
    }
    HeadlessHost::pump();
  }
  bool exhausted() const { return exhausted_; }
  std::uint64_t work() const { return work_; }

 private:
  std::uint64_t bound_;
  std::uint64_t work_ = 0;
  bool exhausted_ = false;
};

// No files at all: the best-times step finds no table. The playback's own
// store keeps its writes in memory above this one.
class NoFiles final : public FileStore {
 public:
  std::unique_ptr<FileReader> openForReading(const std::string&) override { fail("File not found", ""); }
  std::unique_ptr<FileWriter> openForWriting(const std::string&) override { fail("Path/File access error", ""); }
  std::unique_ptr<FileLock> lock(const std::string&, const LockWait&) override { return std::make_unique<FileLock>(); }
};

std::string seconds(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f s", s);
  return b;
}

std::string lineOf(const Replay::Event& e) { return "line " + std::to_string(e.line) + ": "; }

// The screen the date's board shows when the game reads its start clock:
// walls, crystals and the status line, the person not drawn yet.
std::uint64_t dailyBoardHash(const CivilDate& date) {
  HeadlessHost host;
  Console con(host);
  PlayState state;
  setUpBoard(con, dailySetup(date), state);
  return screenHash(con.screen());
}

// Each clock reading equals the start plus its moment on the console's
// clock, which wraps at midnight; and no reading goes back but across
// midnight, from near 86400 to near 0 (the readings are within a tolerance
// of their moments, so one lower than the one before by less than half a
// day is no crossing but a reading moved).
std::string clockOffTimeline(const Replay& r) {
  const Replay::Event* last = nullptr;
  for (const Replay::Event& e : r.events) {
    if (e.kind != Replay::Event::clock) continue;
    const double expected = clockReading(std::fmod(r.startTimeOfDay + e.offset, 86400.0));
    double off = static_cast<double>(e.reading) - expected;
    if (off > 43200) off -= 86400;
    if (off < -43200) off += 86400;
    if (std::fabs(off) > CLOCK_TOLERANCE)
      return lineOf(e) + "the clock reading is " + seconds(off) + " off the start plus its moment";
    if (last && e.reading < last->reading && last->reading - e.reading < 43200)
      return lineOf(e) + "the clock reading goes back " + seconds(last->reading - e.reading) +
             " from the one before without crossing midnight";
    last = &e;
  }
  return {};
}

std::vector<PacedKey> pacedKeys(const Replay& r, std::size_t upTo);

// Keys no closer than a keyboard gives them, in whole microseconds as the
// file wrote them (20.000 ms is no less than 20 ms). A press of another key
// right after a held key's repeat is the one exception: the repeat came at
// the keyboard's pace, whatever the finger on the next key was doing, so
// the next key may come at any moment after it.
std::string keysTooClose(const Replay& r) {
  const std::vector<PacedKey> keys = pacedKeys(r, r.events.size());
  const std::vector<bool> repeat = heldKeyRepeats(keys);
  std::size_t k = 0;
  const Replay::Event* last = nullptr;
  for (const Replay::Event& e : r.events) {
    if (e.kind != Replay::Event::keyPress) continue;
    const bool afterRepeat = k > 0 && repeat[k - 1] && keys[k].code != keys[k - 1].code;
    if (last && !afterRepeat && microsecondsOf(e.offset) - microsecondsOf(last->offset) < MIN_KEY_GAP_MICROSECONDS)
      return lineOf(e) + "a key " + seconds(e.offset - last->offset) + " after the one before, closer than the " +
             seconds(MIN_KEY_GAP_MICROSECONDS / 1e6) + " a keyboard's repeat allows";
    last = &e;
    ++k;
  }
  return {};
}

bool hasArrowKeys(const Replay& r) {
  for (const Replay::Event& e : r.events)
    if (const std::string key = e.key; e.kind == Replay::Event::keyPress && key.size() == 2 && key[0] == '\0') {
      const auto code = static_cast<unsigned char>(key[1]);
      if (code == scan::UP || code == scan::DOWN || code == scan::LEFT || code == scan::RIGHT) return true;
    }
  return false;
}

// How many of the replay's events make its run: all on a date's board; on a
// board of the player's own, those before its last clock reading, the
// game's end.
std::size_t runEvents(const Replay& r) {
  if (r.dailyDate) return r.events.size();
  for (std::size_t i = r.events.size(); i > 0; --i)
    if (r.events[i - 1].kind == Replay::Event::clock) return i - 1;
  return r.events.size();
}

void describeKeys(Verdict& v, const Replay& r) {
  RunKeys keys = runKeysOf(r);
  v.keys = keys.count;
  v.keysDigest = std::move(keys.digest);
  v.keyMoments = std::move(keys.moments);
}

std::vector<PacedKey> pacedKeys(const Replay& r, std::size_t upTo) {
  std::vector<PacedKey> keys;
  for (std::size_t i = 0; i < upTo && i < r.events.size(); ++i)
    if (const Replay::Event& e = r.events[i]; e.kind == Replay::Event::keyPress) {
      const std::string key = e.key;
      const auto code = static_cast<std::uint16_t>(key.size() == 2 ? 0x100 + static_cast<unsigned char>(key[1])
                                                                   : static_cast<unsigned char>(key[0]));
      keys.push_back({e.offset, code});
    }
  return keys;
}

// One headless playback of the whole program on the replay's board.
struct Playback {
  RunReport report;
  std::optional<float> gameSeconds;  // the standard game's, once it finished
  std::optional<int> standardBoard;  // the numbered board it was played on
  bool outOfWork = false;
  bool customWorld = false;          // stopped where the run chose a custom world
};

Playback play(const Replay& r, const std::optional<CivilDate>& date, bool arrows, const VerifyLimits& limits) {
  Playback p;
  BoundedHost host(r.startTimeOfDay, limits.workBudget > 0 ? limits.workBudget : workBound(limits));
  NoFiles noFiles;
  ReplaySeam seam(host, noFiles, ReplaySeam::Playback{r, 0, {}});
  BoardChoice board;
  board.dailyDate = date;
  board.standardBoard = r.standardBoard;
  board.finished = [&p, &date](float s, std::optional<int> number) {
    p.gameSeconds = s;
    p.standardBoard = number;
    // On a board of the player's own the rest (the best-times step) depends
    // on the player's SCORES.DAT, which the verifier does not have: the
    // playback ends with the game.
    if (!date) throw HostStop{GAME_OVER};
  };
  if (limits.rankedGamesOnly)
    board.customWorldChosen = [&p] {
      p.customWorld = true;
      throw HostStop{CUSTOM_WORLD};
    };
  {
    Console console(seam);
    console.arrowsAsDigits = arrows;
    p.report = seam.run(console, [&board](Console& c, FileStore& f) { runGame(c, f, board); });
  }
  p.outOfWork = host.exhausted();
  return p;
}

Verdict refuse(Verdict v, const char* rule, std::string reason) {
  v.verified = false;
  v.rule = rule;
  v.reason = std::move(reason);
  return v;
}

Verdict judge(std::string_view text, const VerifyLimits& limits) {
  Verdict v;
  if (text.size() > limits.maxBytes)
    return refuse(v, "limits", "the file has " + std::to_string(text.size()) + " bytes, more than the " +
                                   std::to_string(limits.maxBytes) + " a replay may have");
  // Every line, comments and blank ones too, costs the reader; a file of
  // more lines than the events allowed (and its few other lines) is refused
  // before it is read.
  const auto lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  if (lines > limits.maxEvents + OTHER_LINES)
    return refuse(v, "limits", "the file has " + std::to_string(lines) + " lines, more than the " +
                                   std::to_string(limits.maxEvents + OTHER_LINES) + " a verification reads");
  const ReplayParse parsed = parseReplay(std::string(text));
  if (!parsed.replay) return refuse(v, "format", parsed.error);
  const Replay& r = *parsed.replay;
  v.dailyDate = r.dailyDate;
  describeKeys(v, r);
  if (r.elapsedSeconds) v.timeSeconds = static_cast<int>(*r.elapsedSeconds);

  if (r.events.size() > limits.maxEvents)
    return refuse(v, "limits", "the replay has " + std::to_string(r.events.size()) + " events, more than the " +
                                   std::to_string(limits.maxEvents) + " a verification plays");
  if (!r.events.empty() && r.events.back().offset > limits.maxGameSeconds)
    return refuse(v, "limits", "the replay spans " + seconds(r.events.back().offset) + ", more than the " +
                                   seconds(limits.maxGameSeconds) + " a verification plays");
  if (std::string why = clockOffTimeline(r); !why.empty()) return refuse(v, "clock-moment", why);
  if (std::string why = keysTooClose(r); !why.empty()) return refuse(v, "key-spacing", why);

  std::optional<CivilDate> date;
  if (r.dailyDate) {
    date = parseIsoDate(*r.dailyDate);
    const std::uint64_t board = dailyBoardHash(*date);
    bool shown = false;
    for (const Replay::Event& e : r.events) shown = shown || (e.kind == Replay::Event::clock && e.screen == board);
    if (!shown) return refuse(v, "daily-board", "no clock reading of the replay shows the board of " + *r.dailyDate);
  }

  if (r.dailyDate && !r.fileFailures.empty())
    return refuse(v, "file-lines", "a daily board keeps no best times and touches no file, yet the replay has " +
                                       std::to_string(r.fileFailures.size()) + " file lines");

  Playback p = play(r, date, false, limits);
  // A replay recorded with the arrow keys acting as 8, 4, 6 and 2 does not
  // say so: it is played once more that way before it is called apart.
  if (!p.outOfWork && !p.report.matches && p.report.apart != GAME_OVER && hasArrowKeys(r)) {
    Playback withArrows = play(r, date, true, limits);
    if (withArrows.outOfWork || withArrows.report.matches || withArrows.report.apart == GAME_OVER) p = withArrows;
  }
  if (p.outOfWork) return refuse(v, "too-expensive", OUT_OF_WORK);
  if (!p.report.clockMomentOff.empty()) return refuse(v, "clock-moment", p.report.clockMomentOff);
  if (p.customWorld) return refuse(v, "not-ranked", CUSTOM_WORLD);
  v.timeSeconds = p.gameSeconds ? std::optional<int>(static_cast<int>(*p.gameSeconds)) : std::nullopt;

  const bool wholeRun = date.has_value();
  const bool matched = wholeRun ? p.report.matches : p.report.apart == GAME_OVER;
  if (wholeRun && !p.report.outcome.stopped() && p.report.eventsLeft > 0)
    return refuse(v, "key-after-end",
                  std::to_string(p.report.eventsLeft) + " recorded events come after the program ended");
  if (p.report.keysDropped > 0)
    return refuse(v, "key-unread", std::to_string(p.report.keysDropped) +
                                       " recorded keys came while the key buffer was full, and the game never read them");
  if (!matched) {
    if (!p.gameSeconds && p.report.apart.empty()) return refuse(v, "no-finished-game", "no standard game finished");
    return refuse(v, "plays-back", "it does not play back as recorded: " + p.report.apart);
  }
  if (!p.gameSeconds) return refuse(v, "no-finished-game", "no standard game finished");
  if (!r.elapsedSeconds || *r.elapsedSeconds != *p.gameSeconds)
    return refuse(v, "plays-back", "the end line's game time differs from the game's own");
  // A board of the player's own is cut at its game's end, its last clock
  // reading: the keys of the best-times step that follows are not the run's,
  // and the program reads the clock no more.
  const std::size_t keptEvents = runEvents(r);
  if (!wholeRun) {
    if (p.report.clocksLeft > 0)
      return refuse(v, "plays-back", std::to_string(p.report.clocksLeft) +
                                         " recorded clock readings come after the game's end, where the program reads none");
    // The program ends after the best-times step with 0, or with 1 once a
    // failure was reported: a break's, or a file operation's other than a
    // table not found, which only starts a new one.
    bool failureAfterGame = false;
    for (const FileFailure& f : r.fileFailures)
      failureAfterGame |= !(f.operation == FileOperation::openForReading &&
                            (f.message == "File not found" || f.message == "Path not found"));
    for (std::size_t i = keptEvents; i < r.events.size(); ++i) failureAfterGame |= r.events[i].kind == Replay::Event::brk;
    if (r.exitStatus != 0 && !(r.exitStatus == 1 && failureAfterGame))
      return refuse(v, "end-line", "the end line's exit status " + std::to_string(r.exitStatus) +
                                       " is none a finished game on the player's own board ends with");
  }
  v.verified = true;
  v.standardBoard = p.standardBoard;
  const Pace pace = classifyPace(pacedKeys(r, keptEvents));
  v.pace = pace.machine ? "machine" : "person";
  v.paceRule = pace.rule;
  v.reason = std::string("an honest run as far as a replay can show: a finished standard game; ") +
             (pace.machine ? "a machine's pace: " : "a person's pace: ") + pace.reason;
  return v;
}

void appendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      // Control bytes, and bytes of the file that may not be UTF-8, as escapes.
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", u);
      out += b;
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

VerifyLimits defaultVerifyLimits() {
  VerifyLimits limits{REPLAY_FILE_LIMIT, MAX_GAME_SECONDS, MAX_EVENTS};
  limits.workBudget = workBound(limits);
  return limits;
}

RunKeys runKeysOf(const Replay& r) {
  RunKeys keys;
  std::string bytes;
  const std::size_t upTo = runEvents(r);
  for (std::size_t i = 0; i < upTo; ++i)
    if (const Replay::Event& e = r.events[i]; e.kind == Replay::Event::keyPress) {
      ++keys.count;
      bytes += e.key;
      keys.moments.push_back(e.offset);
    }
  keys.digest = sha256Hex(bytes);
  return keys;
}

bool sameRun(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  // Moving every moment by the same amount (and the start with it) makes no
  // new run: the runs are one when some common shift brings every key
  // within the tolerance, that is when the differences between the two
  // runs' moments span at most twice the tolerance.
  double low = 0, high = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = a[i] - b[i];
    if (!std::isfinite(d)) return false;
    low = i == 0 ? d : std::min(low, d);
    high = i == 0 ? d : std::max(high, d);
  }
  return high - low <= 2 * copyToleranceSeconds;
}

std::string Verdict::json() const {
  std::string out = "{\"verified\":";
  out += verified ? "true" : "false";
  out += ",\"board\":";
  appendJsonString(out, dailyDate ? *dailyDate : "own board");
  if (standardBoard) out += ",\"standardBoard\":" + std::to_string(*standardBoard);
  out += ",\"time\":";
  out += timeSeconds ? std::to_string(*timeSeconds) : "null";
  out += ",\"keys\":" + std::to_string(keys);
  if (!pace.empty()) {
    out += ",\"pace\":";
    appendJsonString(out, pace);
    out += ",\"paceRule\":";
    appendJsonString(out, paceRule);
  }
  if (!verified) {
    out += ",\"rule\":";
    appendJsonString(out, rule);
    out += ",\"reason\":";
    appendJsonString(out, reason);
  }
  out += '}';
  return out;
}

Verdict verifyReplay(std::string_view replayText, const VerifyLimits& limits) {
  try {
    return judge(replayText, limits);
  } catch (const std::exception& e) {
    Verdict v;
    return refuse(v, "format", std::string("the replay could not be judged: ") + e.what());
  } catch (...) {
    Verdict v;
    return refuse(v, "format", "the replay could not be judged");
  }
}

}  // namespace sq
