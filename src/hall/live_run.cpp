/*
 * Judges one live run as its lines arrive. Times are seconds since the deal, taken from a steady
 * clock. A run goes from dealt to playing at its start line, may alternate with dropped, and
 * finishes as witnessed or notWitnessed. line and resume call tick first, so an expired run takes
 * nothing more. Accepted lines build up replay_, while judgeMoment compares each event's arrival
 * with its claimed moment; the end line makes finish verify the whole text. There is no locking
 * here: LiveHall calls in under the Entry's mutex.
 */
#include "hall/live_run.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>

#include "verify/sha256.h"

namespace sq::hall {

namespace {

double secondsBetween(SteadyTime from, SteadyTime to) {
  return std::chrono::duration<double>(to - from).count();
}

std::string fixed(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// The line's first word and, for the events that carry one, its moment.
struct Parsed {
  // A view into the line given to parseLine, valid only as long as that text is.
  std::string_view word;
  std::optional<double> moment;
  bool malformed = false;
};

// For "key 12.5 x" the word is "key" and the moment 12.5. Lines with other first words come back
// without a moment and are not malformed, so their timing is not judged.
Parsed parseLine(std::string_view text) {
  Parsed p;
  const std::size_t blank = text.find(' ');
  p.word = text.substr(0, blank);
  if (p.word != "key" && p.word != "clock" && p.word != "break" && p.word != "quit") return p;
  if (blank == std::string_view::npos) {
    p.malformed = true;
    return p;
  }
  std::string_view rest = text.substr(blank + 1);
  rest = rest.substr(0, rest.find(' '));
  double moment = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), moment);
  // The number must fill its whole field, so "12x" fails. from_chars also reads "inf" and "nan",
  // which the finite check refuses.
  if (error != std::errc() || end != rest.data() + rest.size() || !std::isfinite(moment) || moment < 0) {
    p.malformed = true;
    return p;
  }
  p.moment = moment;
  return p;
}

}  // namespace

std::string DealtBoard::text() const {
  return standard ? "standard " + std::to_string(*standard) : "daily " + dailyDate;
}

DealtBoard dealStandardBoard() {
  std::random_device source;  // the kernel's random source on Linux
  DealtBoard board;
  // Gives 0 to 65535. 65536 divides the range of a 32-bit source evenly, so no board is favoured.
  board.standard = static_cast<int>(source() % 65536);
  return board;
}

std::string randomHex(std::size_t bytes) {
  std::random_device source;
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes * 2);
  // Each 32-bit word yields four bytes, so 16 bytes take four words and give 32 digits. The inner
  // bound cuts the last word short when `bytes` is not a multiple of four.
  for (std::size_t i = 0; i < bytes; i += 4) {
    std::uint32_t word = source();
    for (std::size_t j = 0; j < 4 && i + j < bytes; ++j, word >>= 8) {
      hex += digits[(word >> 4) & 15];
      hex += digits[word & 15];
    }
  }
  return hex;
}

std::string tokenDigest(std::string_view token) { return sha256Hex(token); }

bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Every byte is compared with no early exit, so the time taken does not show where the first
  // difference lies. volatile keeps the compiler from adding such an exit.
  volatile unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ = differ | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  return differ == 0;
}

LiveRun::LiveRun(std::string id, std::string tokenHash, DealtBoard board, SteadyTime dealtAt, LiveRules rules)
    : id_(std::move(id)), tokenHash_(std::move(tokenHash)), board_(std::move(board)), dealtAt_(dealtAt), rules_(rules) {}

bool LiveRun::tokenMatches(std::string_view token) const { return sameSecret(tokenDigest(token), tokenHash_); }

// Overwrites the state without looking at it, so callers must make sure that the run is not
// already over, or the first reason is lost.
void LiveRun::end(std::string rule, std::string reason) {
  state_ = LiveState::notWitnessed;
  rule_ = std::move(rule);
  reason_ = std::move(reason);
}

void LiveRun::tick(SteadyTime now) {
  // The comparisons are strict, so a run exactly at its limit goes on. At most one rule is
  // applied, and the earlier ones win.
  const double at = secondsBetween(dealtAt_, now);
  if (state_ == LiveState::dealt && at > rules_.beginSeconds)
    end("live-begin-late", "the run did not begin within " + fixed(rules_.beginSeconds) + " s of the deal");
  else if (state_ == LiveState::dropped && at - droppedAt_ > rules_.resumeSeconds)
    end("live-dropped", "the connection was lost and not resumed within " + fixed(rules_.resumeSeconds) + " s");
  else if (!over() && at > rules_.maxRunSeconds)
    end("live-too-long", "the run went on past " + fixed(rules_.maxRunSeconds) + " s");
}

void LiveRun::dropped(SteadyTime at) {
  if (over()) return;
  if (state_ == LiveState::dealt) {
    end("live-dropped", "the connection was lost before the run began");
    return;
  }
  // A second drop keeps the first time, so the resume deadline and the outage count from the
  // moment the connection was first lost.
  if (state_ == LiveState::dropped) return;
  state_ = LiveState::dropped;
  droppedAt_ = secondsBetween(dealtAt_, at);
}

// Meant for a run that has begun: dropped() below would end one still dealt, which is why
// LiveHall::open takes such a run without calling this.
bool LiveRun::resume(std::string_view token, SteadyTime at) {
  if (!tokenMatches(token)) return false;
  tick(at);
  if (over()) return false;
  if (state_ != LiveState::dropped) dropped(at);  // a new connection takes the run from an old one
  // With maxResumes at 2, the third resume ends the run. Taking over from a connection still open
  // uses up a resume too, though its outage is zero.
  if (resumes_ >= rules_.maxResumes) {
    end("live-dropped", "the connection was lost more than " + std::to_string(rules_.maxResumes) + " times");
    return false;
  }
  const double now = secondsBetween(dealtAt_, at);
  ++resumes_;
  outage_ += now - droppedAt_;
  resumedAt_ = now;
  state_ = LiveState::playing;
  return true;
}

// Whether an event at `moment` arriving at `arrival` (both seconds: the
// moment since the run's start, the arrival since the deal) keeps the
// offsets within the bound. An event played while the connection was down
// arrives late by the outage: it is taken without counting its offset, as
// long as its moment lies before the resume, so that it can never move the
// run's clock. Events after it are held to the offsets from before.
bool LiveRun::judgeMoment(double moment, double arrival, const std::string& what) {
  // The offset holds the unknown time between deal and start plus the delay on the way, so only
  // its spread matters. With a bound of 2 s: a start arriving at 5 s sets both offsets to 5; a key
  // at 10 arriving at 15.4 makes the spread 0.4; a key at 20 arriving at 27.5 makes it 2.5 and
  // ends the run.
  const double offset = arrival - moment;
  // moment + minOffset_ is the earliest arrival the pace allows. With minOffset_ 5 and a resume at
  // 40, a moment of 30 was due at 35, so its arrival at 41 is excused. An offset below the minimum
  // is still judged.
  if (seenTimed_ && resumedAt_ >= 0 && moment + minOffset_ < resumedAt_ && offset >= minOffset_)
    return true;
  const double low = seenTimed_ ? std::min(minOffset_, offset) : offset;
  const double high = seenTimed_ ? std::max(maxOffset_, offset) : offset;
  if (high - low > rules_.jitterSeconds) {
    const bool late = offset > maxOffset_;
    end("live-drift", what + " at " + fixed(moment) + " s arrived " + fixed(late ? offset - minOffset_ : maxOffset_ - offset) +
                          (late ? " s later" : " s earlier") + " than the run's pace says (the bound is " +
                          fixed(rules_.jitterSeconds) + " s): its clock does not keep the hall's time");
    return false;
  }
  // Stored only once the bound has held, so the limits widen but never narrow, and slow drift adds
  // up against the same bound.
  minOffset_ = low;
  maxOffset_ = high;
  seenTimed_ = true;
  return true;
}

LiveAnswer LiveRun::line(std::string_view text, SteadyTime arrival) {
  tick(arrival);
  LiveAnswer answer;
  // The count before this line, which is what a refused or ignored line reports.
  answer.lines = lines_;
  // While dropped, a line is ignored without ending the run.
  if (over() || state_ == LiveState::dropped) {
    answer.ended = over();
    return answer;
  }
  const double at = secondsBetween(dealtAt_, arrival);
  const std::string number = "line " + std::to_string(lines_ + 1);
  // replay_ is joined with newlines, so a line break inside the text would slip in extra lines
  // that were not judged.
  if (text.size() > rules_.maxLineBytes || text.find_first_of("\r\n") != std::string_view::npos) {
    end("live-format", number + ": not one line of a replay");
  } else if (replay_.size() + text.size() + 1 > defaultVerifyLimits().maxBytes) {
    end("live-format", number + ": the replay passed its size limit");
  } else if (lines_ == 0) {
    if (text.rfind("shimmerquestling replay ", 0) != 0) end("live-format", number + ": not a replay's first line");
  } else if (lines_ == 1) {
    // The start is the run's moment 0: its arrival anchors every offset.
    if (text.rfind("start ", 0) != 0) end("live-format", number + ": the start must come second");
    else if (judgeMoment(0, at, "the start")) state_ = LiveState::playing;
  } else {
    const Parsed p = parseLine(text);
    if (p.malformed) {
      end("live-format", number + ": an event without a moment");
    } else if (p.word == "board" && text.substr(std::min<std::size_t>(6, text.size())) != board_.text()) {
      // The text after "board " must equal the dealt board's text. The min keeps substr in range
      // for a bare "board", which then compares as empty and fails.
      end("live-board", number + ": the run is on another board than the one dealt (" + board_.text() + ")");
    } else if (p.moment) {
      // Equal moments are allowed; only a step backwards ends the run.
      if (*p.moment < lastMoment_) end("live-format", number + ": its moment goes back");
      else if (judgeMoment(*p.moment, at, std::string(p.word == "key" ? "the key" : p.word == "clock" ? "the clock reading" : p.word == "break" ? "the break" : "the quit")))
        lastMoment_ = *p.moment;
    }
  }
  if (over()) {
    answer.ended = true;
    return answer;
  }
  // Reached only by lines that passed, so replay_ and lines_ grow together and a refused line
  // leaves no trace in either.
  replay_.append(text);
  replay_ += '\n';
  answer.lines = ++lines_;
  answer.accepted = true;
  if (text.rfind("end ", 0) == 0 || text == "end") {
    // The end line counts as accepted even if the verifier then refuses the replay; the state
    // tells the two apart.
    finish();
    answer.ended = true;
  }
  return answer;
}

// Begins with "#" and ends with a newline, so it can be appended to the replay as one comment
// line. The verdict is reached without it.
std::string LiveRun::witnessComment() const {
  return "# witnessed live: run " + id_ + " on the board dealt (" + board_.text() + "), its events' arrivals within " +
         fixed(spreadSeconds()) + " s of their moments (the bound is " + fixed(rules_.jitterSeconds) + " s), " +
         fixed(outage_) + " s dropped\n";
}

// The end line came: the whole replay, as the verifier judges any
// submission, and on the board that was dealt.
void LiveRun::finish() {
  // The replay is verified as a whole because line() checks only form, board and timing, not the
  // play itself.
  VerifyLimits limits = defaultVerifyLimits();
  limits.rankedGamesOnly = true;
  verdict_ = verifyReplay(replay_, limits);
  if (!verdict_->verified) {
    end(verdict_->rule, verdict_->reason);
    return;
  }
  // line() compares a board line only if one is sent, so the verdict's own board is checked here.
  // A verdict without a board of the dealt kind fails the comparison.
  const bool onBoard = board_.standard ? verdict_->standardBoard == board_.standard
                                       : verdict_->dailyDate && *verdict_->dailyDate == board_.dailyDate;
  if (!onBoard) {
    end("live-board", "the run was played on another board than the one dealt (" + board_.text() + ")");
    return;
  }
  // The only step into this state, taken after the verdict is stored and the board has matched.
  state_ = LiveState::witnessed;
}

}  // namespace sq::hall
