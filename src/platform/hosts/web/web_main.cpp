// The page's program: the game on the web host, every run recorded so the
// page can offer its replay, or a replay the page was given played back.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/program_flow.h"
#include "platform/console/console.h"
#include "platform/files/overlay_file_store.h"
#include "platform/console/program.h"
#include "platform/hosts/web/web_file_store.h"
#include "platform/hosts/web/web_host.h"
#include "platform/hosts/web/web_page.h"
#include "replay/recorder.h"
#include "replay/replay_player.h"

namespace {

void playGame(sq::Console& con) { sq::runGame(con); }

// A new game, recorded; the page is handed the replay at the end.
void play(sq::WebHost& host, sq::WebFileStore& store) {
  int status = 1;
  std::string replay;
  std::string message;
  try {
    sq::Console console(host);
    console.arrowsAsDigits = sq_page_option("arrows") != 0;
    host.followArrowsOption(console.arrowsAsDigits);
    console.fileStore = &store;
    const double start = sq_page_now();
    // The page has no files: the recorder's replay is taken from memory and
    // given its end line here (as finish() does before writing its file),
    // and the page offers it as a download.
    sq::Recorder recorder("", [start] { return sq_page_now() - start; });
    recorder.attach(console);
    status = sq::runProgram(console, [&] { playGame(console); });
    sq::Replay recorded = recorder.replay();
    recorded.ended = true;
    recorded.exitStatus = status;
    if (console.lastElapsedSeconds() >= 0) recorded.elapsedSeconds = console.lastElapsedSeconds();
    recorded.finalScreen = sq::screenHash(console.screen());
    replay = sq::formatReplay(recorded);
  } catch (const sq::HostStop& stop) {
    message = stop.reason;
  }
  sq_page_ended(status, replay.c_str(), message.c_str());
}

// A replay shown as it was played, with its verdict at the end.
void watch(sq::WebHost& host, sq::WebFileStore& store, const std::string& text) {
  sq::ReplayParse parsed = sq::parseReplay(text);
  if (!parsed.replay) {
    sq_page_ended(1, "", ("cannot play the replay: " + parsed.error).c_str());
    return;
  }
  const sq::Replay& replay = *parsed.replay;
  int status = 1;
  std::string message;
  try {
    sq::ReplayHost replayHost(host, replay, 1);
    sq::Console console(replayHost);
    sq::ReplayClock clock(console, replay);
    sq::OverlayFileStore scores(store);  // watching never changes the best times
    console.fileStore = &scores;
    status = sq::runProgram(console, [&] { playGame(console); });
    message = "replay: " + sq::judgeReplay(replay, console, clock, status, replayHost.eventsLeft()).summary;
  } catch (const sq::HostStop& stop) {
    message = stop.reason;
  }
  sq_page_ended(status, "", message.c_str());
}

}  // namespace

int main() {
  sq::WebFileStore store;
  if (char* text = sq_page_replay_to_watch()) {
    const std::string replay(text);
    std::free(text);
    sq::WebHost host(false);
    watch(host, store, replay);
  } else {
    sq::WebHost host;
    play(host, store);
  }
  return 0;
}
