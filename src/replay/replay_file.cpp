/*
 * Turns a Replay into line-based text and reads such text back into a fresh Replay, refusing at
 * the first line that breaks a rule. loadReplay puts a size-limited file read in front of
 * parseReplay, so text from disk and text handed over directly meet the same checks. The writing
 * and reading helpers are pairs: a change to how one prints a number, key or hash needs the same
 * change in the other. The end line folds the exit status and the ending signal into one number,
 * which the parser takes apart again with the same two helpers, isStopSignal and endsByQuit.
 */
#include "replay/replay_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/console/calendar.h"
#include "platform/console/screen.h"

namespace sq {

namespace {

constexpr const char* MAGIC = "shimmerquestling replay";
constexpr std::size_t MAX_FILE_BYTES = REPLAY_FILE_LIMIT;
constexpr const char* TOO_LARGE = "too large to be a replay (more than 16 MiB)";
// Longer than any game anyone will sit through; guards against nonsense.
constexpr double MAX_OFFSET = 7 * 86400.0;

// A shell's exit status for a process that died of a signal.
constexpr int SIGNALLED = 128;
// With SIGNALLED added these give the statuses 143, 129 and 130, which the end line may stand for
// instead of the program's own status.
constexpr int STOP_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

// Clock readings after the last input are stepped over: key, quit, clock counts as ending by quit,
// while quit, key does not. A run with no events, or with clock readings alone, gives false.
bool endsByQuit(const Replay& r) {
  for (auto e = r.events.rbegin(); e != r.events.rend(); ++e)
    if (e->kind != Replay::Event::clock) return e->kind == Replay::Event::quit;
  return false;
}

// The parser passes an exit status less 128, which can be negative or zero; neither matches a
// signal here.
bool isStopSignal(int sig) {
  for (const int s : STOP_SIGNALS)
    if (s == sig) return true;
  return false;
}

// Padded to sixteen digits, the most parseHex takes, and in the lower case it insists on.
std::string hex(std::uint64_t v) {
  char b[20];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

std::string keyHex(const std::string& key) {
  std::string out;
  char b[4];
  for (const char c : key) {
    // Through unsigned char, because a byte above 7f would be widened with its sign where char is
    // signed and print as more than two digits.
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(c));
    out += b;
  }
  return out;
}

// For numbers written with %.9g, which may carry an exponent that parseMoment would refuse. It
// also lets a sign through, so callers check the range themselves.
bool parseOffset(const std::string& s, double& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtod(s.c_str(), &end);
  // An empty text leaves end on the terminator just as a full match does, so it needs its own
  // test. strtod reads "nan" and "inf" without an error, hence isfinite.
  return !s.empty() && *end == '\0' && errno == 0 && std::isfinite(out);
}

// A moment or a time of day as the file writes it: whole seconds, and up to
// six decimals. It is kept to the microsecond exactly as written (the
// double closest to that many microseconds, from which microsecondsOf
// gives them back), so that two moments 20.000 ms apart are 20000 us apart
// and not a rounding step less.
bool parseMoment(const std::string& s, double& out) {
  std::int64_t whole = 0, micros = 0;
  std::size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Twelve digits at most, so that the whole seconds times 1000000 stay below 10^18 and fit in
    // 64 bits.
    if (i >= 12) return false;
    whole = whole * 10 + (s[i] - '0');
  }
  if (i == 0) return false;
  int decimals = 0;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (++decimals > 6) return false;
      micros = micros * 10 + (s[i] - '0');
    }
    if (decimals == 0) return false;
  }
  if (i != s.size()) return false;
  // Scales the decimals to microseconds: "12.5" has micros 5 after one decimal, five more steps
  // make it 500000, and the sum is 12500000 us.
  for (; decimals < 6; ++decimals) micros *= 10;
  out = static_cast<double>(whole * 1000000 + micros) / 1e6;
  return true;
}

bool parseHex(const std::string& s, std::uint64_t& out) {
  // Sixteen digits fill the 64 bits; one more would shift the first out unnoticed.
  if (s.empty() || s.size() > 16) return false;
  out = 0;
  for (const char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    out = out << 4 | static_cast<std::uint64_t>(d);
  }
  return true;
}

// A key as its one or two bytes in hex: one character, or 00 and a scan code.
bool parseKey(const std::string& s, std::string& out) {
  std::uint64_t v;
  if ((s.size() != 2 && s.size() != 4) || !parseHex(s, v)) return false;
  if (s.size() == 2) {
    if (v == 0) return false;
    out = std::string(1, static_cast<char>(v));
  } else {
    // A value above ff means the first byte was not 00: "4100" is refused, "0048" is NUL and 48.
    if (v > 0xFF || v == 0) return false;
    // Built from a list of characters, since a C string would end at the leading NUL.
    out = std::string{'\0', static_cast<char>(v)};
  }
  return true;
}

}  // namespace

std::optional<int> parseBoardNumber(const std::string& text) {
  // Five digits keep n at 99999 or less, so the sum cannot overflow before the range check.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // "0" passes, "07" and "65536" do not, so each board has a single spelling.
  if (n > 65535 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  return n;
}

// The mode goes in first, then the cells row by row. Replay files hold these values, so changing
// the order or the fields mixed makes hashes already recorded stop matching.
std::uint64_t screenHash(const Screen& s) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  auto mix = [&h](unsigned v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(s.mode() == TEXT_80x25 ? 1 : 2);
  for (int r = 1; r <= s.rows(); ++r)
    for (int c = 1; c <= Screen::COLUMNS; ++c) {
      if (s.mode() == TEXT_80x25) {
        const TextCell& t = s.textCell(r, c);
        mix(t.code);
        mix(t.fg);
        mix(t.bg);
      } else {
        const GraphicsCell& g = s.graphicsCell(r, c);
        mix(g.code);
        mix(g.fg);
      }
    }
  return h;
}

// Leaves exitStatus at 0 and keeps the signal apart; formatReplay adds the two into one status.
// The test for a quit is the one parseReplay repeats, so the signal survives writing and reading.
void noteEndingSignal(Replay& replay, int signal) {
  if (isStopSignal(signal) && replay.exitStatus == 0 && endsByQuit(replay)) replay.endingSignal = signal;
}

std::string formatEvent(const Replay::Event& e) {
  char b[32];
  // Six decimals, the most parseMoment accepts.
  std::snprintf(b, sizeof b, "%.6f", e.offset);
  switch (e.kind) {
    case Replay::Event::keyPress: return std::string("key ") + b + ' ' + keyHex(e.key) + '\n';
    case Replay::Event::brk: return std::string("break ") + b + '\n';
    case Replay::Event::quit: return std::string("quit ") + b + '\n';
    case Replay::Event::clock: break;
  }
  char reading[32];
  // Nine significant digits are enough to bring a float back unchanged.
  std::snprintf(reading, sizeof reading, "%.9g", static_cast<double>(e.reading));
  return std::string("clock ") + b + ' ' + reading + ' ' + hex(e.screen) + '\n';
}

namespace {
constexpr const char* VERSION_COMMENT = "# recorded by shimmerquestling ";
}  // namespace

// Two file failures give 224 + 128 = 352 bytes. The version's share holds for a programVersion of
// up to 32 characters, the parser's own limit: formatReplay writes it uncut.
std::size_t replayFrameBytes(std::size_t fileFailures) {
  // "shimmerquestling replay N", "start" and a time of day, a board line,
  // "end", a status, a time and a hash: well under 160 bytes; the version's
  // comment under 64, and a file line under 64.
  return 224 + 64 * fileFailures;
}

int versionNeeded(const Replay& replay) {
  return replay.fileFailures.empty() ? Replay::VERSION : Replay::FILE_FAILURES_VERSION;
}

// The file is built and read with plain string operations: the web page
// carries no stream or locale machinery for it.
std::string formatReplay(const Replay& r) {
  std::string out;
  char b[64];
  out += std::string(MAGIC) + ' ' + std::to_string(versionNeeded(r)) + '\n';
  std::snprintf(b, sizeof b, "start %.6f\n", r.startTimeOfDay);
  out += b;
  // After the start line, which a reader expects on line 2.
  if (!r.programVersion.empty()) out += std::string(VERSION_COMMENT) + r.programVersion + '\n';
  // A date wins over a number when both are set, because the parser refuses a second board line.
  if (r.dailyDate) out += "board daily " + *r.dailyDate + '\n';
  else if (r.standardBoard) out += "board standard " + std::to_string(*r.standardBoard) + '\n';
  for (const Replay::Event& e : r.events) out += formatEvent(e);
  // These lines make versionNeeded pick version 2 above; under version 1 the parser would refuse
  // them as unknown entries.
  for (const FileFailure& f : r.fileFailures)
    out += "file " + std::string(fileOperationName(f.operation)) + ' ' + std::to_string(f.ordinal) + ' ' + f.message + '\n';
  // Without the end line the parser refuses the text as cut off, so an unfinished run can be
  // formatted but not read back.
  if (r.ended) {
    // A run that SIGTERM (15) ended is written as 143.
    out += "end " + std::to_string(r.endingSignal != 0 ? SIGNALLED + r.endingSignal : r.exitStatus) + ' ';
    if (r.elapsedSeconds) {
      std::snprintf(b, sizeof b, "%.0f", static_cast<double>(*r.elapsedSeconds));
      out += b;
    } else {
      // Keeps the end line at four words when no game finished; the parser leaves elapsedSeconds
      // empty for it.
      out += '-';
    }
    out += ' ' + hex(r.finalScreen) + '\n';
  }
  return out;
}

namespace {

// The words of a line, split at blanks as a stream would (space, tab, and
// the other C white-space characters), at most `most` of them.
std::vector<std::string> wordsOf(const std::string& line, std::size_t most) {
  std::vector<std::string> w;
  const char* blanks = " \t\n\v\f\r";
  // Here `at` stands on the first character of a word or at npos, so runs of blanks add no empty
  // words and a caller may look at w[0][0] once the list is not empty.
  for (std::size_t at = line.find_first_not_of(blanks); at != std::string::npos && w.size() < most;) {
    const std::size_t stop = line.find_first_of(blanks, at);
    w.push_back(line.substr(at, stop == std::string::npos ? std::string::npos : stop - at));
    at = stop == std::string::npos ? stop : line.find_first_not_of(blanks, stop);
  }
  return w;
}

}  // namespace

// The order of lines is kept by state: `started` for the start line, the events seen so far for
// the board line, `ended` for the end. Blank lines and comments are skipped but still counted, so
// messages name the line as an editor shows it.
ReplayParse parseReplay(const std::string& text) {
  Replay r;
  std::string line;
  std::size_t next = 0;  // where the next line starts
  int number = 0;
  int version = Replay::VERSION;
  bool started = false;  // the start line was read: it is the first line after the version's that is no comment
  double lastOffset = 0;
  // Captures the line count by reference, so it names the line being read, or the last one once
  // the loop is over.
  auto refuse = [&](const std::string& why) {
    return ReplayParse{std::nullopt, "line " + std::to_string(number) + ": " + why};
  };
  while (next < text.size()) {
    const std::size_t stop = text.find('\n', next);
    line = text.substr(next, stop == std::string::npos ? std::string::npos : stop - next);
    // A last line without a newline is still read, and a final newline does not add an empty line.
    next = stop == std::string::npos ? text.size() : stop + 1;
    ++number;
    // Accepts files with CRLF line ends. wordsOf would drop the CR anyway, but the version comment
    // below is taken from the raw line and would fail its character check.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> w = wordsOf(line, 8);
    if (number == 1) {
      if (line.rfind(MAGIC, 0) != 0) return refuse("this is not a replay file");
      if (w.size() == 3 && w[2] == std::to_string(Replay::FILE_FAILURES_VERSION)) version = Replay::FILE_FAILURES_VERSION;
      else if (w.size() != 3 || w[2] != std::to_string(Replay::VERSION))
        return refuse("a replay of another version; this program reads versions " + std::to_string(Replay::VERSION) +
                      " and " + std::to_string(Replay::FILE_FAILURES_VERSION));
      continue;
    }
    // Comes before the comment skip, as the line starts with '#'. The first acceptable version is
    // kept; one that fails the check is passed over like another comment, not refused.
    if (line.starts_with(VERSION_COMMENT) && r.programVersion.empty()) {
      // Kept only when it is a version's plain text, since it goes into logs and databases.
      const std::string v = line.substr(std::strlen(VERSION_COMMENT));
      if (!v.empty() && v.size() <= 32 &&
          v.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.+~-") == std::string::npos)
        r.programVersion = v;
    }
    if (w.empty() || w[0][0] == '#') continue;
    // Stands after the skip, so blank lines and comments may still follow the end line.
    if (r.ended) return refuse("nothing may follow the end line");
    if (!started) {
      started = true;
      // parseMoment has to come before the range checks, which read the value it stores.
      if (w[0] != "start" || w.size() != 2 || !parseMoment(w[1], r.startTimeOfDay) || r.startTimeOfDay < 0 ||
          r.startTimeOfDay >= 86400)
        return refuse("expected 'start' and a time of day in seconds (0 to 86400, at most six decimals)");
      continue;
    }
    if (w[0] == "board") {
      // Only before the first event, once: the board is set up from it.
      if (!r.events.empty() || r.dailyDate || r.standardBoard)
        return refuse("the board line comes once, before any event");
      if (w.size() == 3 && w[1] == "standard") {
        // Hides the line counter in this block only; refuse holds the outer one and still reports
        // the right line.
        const std::optional<int> number = parseBoardNumber(w[2]);
        if (!number) return refuse("expected 'board standard' and a board number 0 to 65535");
        r.standardBoard = number;
        continue;
      }
      if (w.size() != 3 || w[1] != "daily" || !parseIsoDate(w[2]))
        return refuse("expected 'board daily' and a date YYYY-MM-DD from 1970-01-01, or 'board standard' and a number");
      r.dailyDate = w[2];
      continue;
    }
    Replay::Event e{};
    // Kept so that later messages about the event can point at its line.
    e.line = number;
    const std::string& kind = w[0];
    if (kind == "file" && version == Replay::FILE_FAILURES_VERSION) {
      // file OPERATION N MESSAGE: the n-th operation of its kind failed so.
      if (w.size() < 4) return refuse("'file' takes an operation, its count and a message");
      const std::optional<FileOperation> operation = fileOperationNamed(w[1]);
      if (!operation) return refuse("unknown file operation '" + w[1].substr(0, 20) + "'");
      char* end = nullptr;
      const long ordinal = std::strtol(w[2].c_str(), &end, 10);
      if (w[2].empty() || *end != '\0' || ordinal < 1 || ordinal > 1000000)
        return refuse("the count of a file operation must be 1 to 1000000");
      std::string message = w[3];
      // Joins the message's words again with single blanks: "file commit 1 Disk full" gives "Disk
      // full", which must then be a known message.
      for (std::size_t i = 4; i < w.size(); ++i) message += ' ' + w[i];
      if (!isFileFailureMessage(message)) return refuse("not a file failure: '" + message.substr(0, 40) + "'");
      r.fileFailures.push_back({*operation, static_cast<int>(ordinal), message});
      continue;
    }
    // Counts the entry's own name too, which the message below takes off again.
    const std::size_t want = kind == "key" ? 3 : kind == "clock" ? 4 : kind == "end" ? 4 : 2;
    if (kind != "key" && kind != "clock" && kind != "break" && kind != "quit" && kind != "end")
      return refuse("unknown entry '" + kind.substr(0, 20) + "'");
    if (w.size() != want) return refuse("'" + kind + "' takes " + std::to_string(want - 1) + " values");
    if (kind == "end") {
      char* end = nullptr;
      const long status = std::strtol(w[1].c_str(), &end, 10);
      if (*end != '\0' || status < 0 || status > 255) return refuse("the exit status must be 0 to 255");
      r.exitStatus = static_cast<int>(status);
      if (w[2] != "-") {
        double t;
        if (!parseOffset(w[2], t) || t < 0 || t >= 86400) return refuse("the game time must be 0 to 86399 seconds");
        r.elapsedSeconds = static_cast<float>(t);
      }
      if (!parseHex(w[3], r.finalScreen)) return refuse("the screen hash must be hexadecimal");
      r.ended = true;
      continue;
    }
    if (!parseMoment(w[1], e.offset) || e.offset < 0 || e.offset > MAX_OFFSET)
      return refuse("the time must be a number of seconds from 0 to " + std::to_string(int(MAX_OFFSET)) +
                    ", with at most six decimals");
    // Equal times are allowed, as several events can share a microsecond. File and end lines take
    // no part in this order.
    if (e.offset < lastOffset) return refuse("the times must not go backwards");
    lastOffset = e.offset;
    if (kind == "key") {
      e.kind = Replay::Event::keyPress;
      std::string key;
      if (!parseKey(w[2], key)) return refuse("a key is one byte in hex, or 00 and a scan code");
      e.key = key;
    } else if (kind == "clock") {
      e.kind = Replay::Event::clock;
      double reading;
      if (!parseOffset(w[2], reading) || reading < 0 || reading >= 86400)
        return refuse("a clock reading must be 0 to 86400 seconds");
      e.reading = static_cast<float>(reading);
      if (!parseHex(w[3], e.screen)) return refuse("the screen hash must be hexadecimal");
    } else {
      e.kind = kind == "break" ? Replay::Event::brk : Replay::Event::quit;
    }
    r.events.push_back(std::move(e));
  }
  if (number == 0) return ReplayParse{std::nullopt, "line 1: the file is empty"};
  if (!started) return refuse("the file ends before its start line");
  if (!r.ended) return refuse("the file ends without its end line (a cut-off replay)");
  // A run that a stop signal ended through its quit: the program's own status was 0.
  if (isStopSignal(r.exitStatus - SIGNALLED) && endsByQuit(r)) {
    // 143 after a final quit becomes signal 15 with status 0; after a final key it stays an exit
    // status of 143.
    r.endingSignal = r.exitStatus - SIGNALLED;
    r.exitStatus = 0;
  }
  return ReplayParse{std::move(r), {}};
}

// Rounds rather than truncates, since the product can fall just below the whole number meant.
std::int64_t microsecondsOf(double moment) { return std::llround(moment * 1e6); }

ReplayParse loadReplay(const std::string& path) {
  auto refuse = [&path](const std::string& why) { return ReplayParse{std::nullopt, path + ": " + why}; };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refuse(std::strerror(errno));
  struct stat st {};
  const bool statted = ::fstat(fd, &st) == 0;
  // The size is known ahead only for a regular file. Pipes and the like pass here and are held to
  // the limit by the read loop.
  if (statted && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_size > off_t{MAX_FILE_BYTES}))) {
    ::close(fd);
    return refuse(S_ISDIR(st.st_mode) ? "it is a directory, not a replay file" : TOO_LARGE);
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno.
      const int error = errno;
      ::close(fd);
      return refuse(std::strerror(error));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Checked after each block, so the text passes the limit by at most one buffer before it is
    // refused.
    if (text.size() > MAX_FILE_BYTES) {
      ::close(fd);
      return refuse(TOO_LARGE);
    }
  }
  ::close(fd);
  ReplayParse p = parseReplay(text);
  // Puts the path before the parser's own "line N" message.
  if (!p.replay) p.error = path + ": " + p.error;
  return p;
}

}  // namespace sq
