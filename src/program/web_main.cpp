// The page's program: the game on the web host, every run recorded so the
// page can offer its replay, or a replay the page was given played back.
#include <cstdlib>
#include <optional>
#include <string>

#include "app/program_flow.h"
#include "platform/console/calendar.h"
#include "platform/console/console.h"
#include "platform/hosts/web/web_file_store.h"
#include "platform/hosts/web/web_host.h"
#include "platform/hosts/web/web_page.h"
#include "replay/replay_file.h"
#include "replay/replay_seam.h"
#include "scores/best_times.h"

namespace {

// The standard game's board: the date's the page asks for, or the player's own.
sq::BoardChoice askedBoard() {
  sq::BoardChoice board;
  char* text = sq_page_daily_date();
  board.dailyDate = sq::parseIsoDate(text);
  std::free(text);
  const int number = sq_page_standard_board();
  if (!board.dailyDate && number >= 0 && number <= 65535) board.standardBoard = number;
  return board;
}

sq::Program onBoard(sq::BoardChoice board) {
  board.finished = [](float, std::optional<int> number) {
    if (number) sq_page_board_played(*number);
  };
  return [board](sq::Console& con, sq::FileStore& files) { sq::runGame(con, files, board); };
}

// A new game, recorded; the page is handed each line of the replay as it is
// made (a live run sends it on to the hall) and the whole replay at the end,
// to offer as a download or a link.
void play(sq::WebHost& host, sq::WebFileStore& store) {
  const sq::BoardChoice board = askedBoard();
  sq::ReplaySeam::Recording recording{[&host] { return host.steadySeconds(); }};
  if (board.dailyDate) recording.dailyDate = sq::isoDateText(*board.dailyDate);
  recording.standardBoard = board.standardBoard;
  recording.lines = [](const std::string& line) { sq_page_replay_line(line.c_str()); };
  sq::ReplaySeam seam(host, store, std::move(recording));
  sq::RunReport report;
  {
    sq::Console console(seam);
    console.arrowsAsDigits = sq_page_option("arrows") != 0;
    host.followArrowsOption(console.arrowsAsDigits);
    report = seam.run(console, onBoard(board));
  }
  const std::string replay = report.recording ? sq::formatReplay(*report.recording) : "";
  const std::string& said = report.recordingLost.empty() ? report.outcome.stopReason : report.recordingLost;
  sq_page_ended(report.exitStatus, replay.c_str(), said.c_str());
}

// A replay shown as it was played, at its own speed, with its verdict at the
// end; watching never changes the best times (the seam keeps its writes).
void watch(sq::WebHost& host, sq::WebFileStore& store, const std::string& text) {
  const sq::ReplayParse parsed = sq::parseReplay(text);
  if (!parsed.replay) {
    sq_page_ended(1, "", ("cannot play the replay: " + parsed.error).c_str());
    return;
  }
  sq::ReplaySeam seam(host, store, sq::ReplaySeam::Playback{*parsed.replay, 1, [&host] { return host.steadySeconds(); }});
  sq::RunReport report;
  {
    sq::Console console(seam);
    // As --arrows with --replay: the option the run was recorded with (the
    // replay does not carry it) is the page's, in the address or the checkbox.
    console.arrowsAsDigits = sq_page_option("arrows") != 0;
    sq::BoardChoice board;
    if (parsed.replay->dailyDate) board.dailyDate = sq::parseIsoDate(*parsed.replay->dailyDate);
    board.standardBoard = parsed.replay->standardBoard;
    report = seam.run(console, onBoard(board));
  }
  sq_page_ended(report.exitStatus, "", ("replay: " + report.verdict).c_str());
}

}  // namespace

// Why a file the player imports cannot replace the best times, or "" when it
// can: the page asks before it stores one. The text stays valid until the
// next call.
extern "C" __attribute__((used, visibility("default"))) const char* sq_best_times_problem(const char* bytes, int length) {
  static std::string problem;
  problem = sq::bestTimesProblem(std::string(bytes, static_cast<std::size_t>(length)));
  return problem.c_str();
}

int main() {
  sq::WebFileStore store;
  sq::WebHost host;
  if (char* text = sq_page_replay_to_watch()) {
    const std::string replay(text);
    std::free(text);
    watch(host, store, replay);
  } else {
    play(host, store);
  }
  return 0;
}
