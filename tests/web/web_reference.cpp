// The native program's side of the web tests: what the headless host shows
// and sounds for a run, for the page's canvas and audio to be compared with.
//
//   web_reference keys KEYS OUT     the title, then KEYS typed 3 s in (after
//                                   the jingle), until the program waits for
//                                   more: the picture in OUT.on and OUT.off
//   web_reference replay FILE OUT   a replay's keys and clock readings until it
//                                   ends or waits for more (SCORES.DAT read from
//                                   the current directory, never written)
//   web_reference sounds            the title's tones, one "Hz seconds" a line
//
// A picture is 640 x height bytes, one colour index per pixel, as the window
// paints it: OUT.on with the blink's visible phase, OUT.off with the hidden one.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "app/program_flow.h"
#include "platform/console/calendar.h"
#include "platform/console/console.h"
#include "platform/files/overlay_file_store.h"
#include "platform/files/posix_file_store.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/present/frame.h"
#include "replay/replay_file.h"
#include "replay/replay_seam.h"

namespace {

constexpr double KEYS_AT = 3;

void playGame(sq::Console& con, sq::FileStore& files) { sq::runGame(con, files); }

// Runs the program until it ends or waits for a key that will not come (the
// picture of that moment), reading SCORES.DAT from the current directory and
// never writing it.
void run(sq::Console& con) {
  sq::PosixFileStore currentDirectory;
  sq::OverlayFileStore scores(currentDirectory);
  sq::runProgram(con, [&] { playGame(con, scores); });
}

bool writePictures(const sq::Screen& screen, const std::string& out) {
  for (const bool on : {true, false}) {
    sq::Frame frame;
    sq::paintFrame(screen, {on, on}, frame);
    std::ofstream file(out + (on ? ".on" : ".off"), std::ios::binary);
    file.write(reinterpret_cast<const char*>(frame.pixels.data()), frame.width * frame.height);
    if (!file) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "keys" && argc == 4) {
    sq::HeadlessHost host;
    host.typeAt(KEYS_AT, argv[2]);
    host.setIdleLimit(1);
    sq::Console con(host);
    run(con);
    return writePictures(con.screen(), argv[3]) ? 0 : 1;
  }
  if (mode == "replay" && argc == 4) {
    sq::ReplayParse parsed = sq::loadReplay(argv[2]);
    if (!parsed.replay) {
      std::cerr << "web_reference: " << parsed.error << "\n";
      return 1;
    }
    // As --replay plays it headless: the seam hands out the recorded keys
    // and clock readings and keeps the best times' writes in memory.
    sq::HeadlessHost host(parsed.replay->startTimeOfDay);
    sq::PosixFileStore currentDirectory;
    sq::ReplaySeam seam(host, currentDirectory, sq::ReplaySeam::Playback{*parsed.replay, 0, {}});
    sq::Console con(seam);
    // On the board the replay names, as --replay plays it.
    sq::BoardChoice board;
    if (parsed.replay->dailyDate) board.dailyDate = sq::parseIsoDate(*parsed.replay->dailyDate);
    board.standardBoard = parsed.replay->standardBoard;
    seam.run(con, [&board](sq::Console& c, sq::FileStore& f) { sq::runGame(c, f, board); });
    return writePictures(con.screen(), argv[3]) ? 0 : 1;
  }
  if (mode == "sounds" && argc == 2) {
    sq::HeadlessHost host;
    host.setIdleLimit(1);
    sq::Console con(host);
    run(con);
    for (const auto& s : host.sounds()) std::printf("%d %.6f\n", s.frequency, s.seconds);
    return 0;
  }
  std::cerr << "usage: web_reference keys KEYS OUT | replay FILE OUT | sounds\n";
  return 2;
}
