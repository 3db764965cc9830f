/*
 * Turns the argument list into one options record or one error text, and holds the help and
 * version texts. A single left-to-right pass recognises the options, takes the words that follow
 * as their values and checks their form; the first bad word ends the pass. The checks between
 * options run only after the whole list is read, since options may come in any order. They do not
 * stop at the first conflict: a later one overwrites the error, so the caller gets the last that
 * applies. The set of names seen serves both the repeat check and these later checks.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <set>

#include "platform/console/calendar.h"

namespace sq {

namespace {

// A number as the command line takes it, the same for every option: decimal
// digits with at most one decimal point, nothing else (no sign, no blank, no
// exponent, no hexadecimal, no inf or nan), read the same whatever the locale.
std::optional<double> decimalValue(const std::string& text) {
  // Checking the characters first keeps out forms that from_chars would accept by itself, such as
  // "-5", "inf" and "nan".
  std::size_t digits = 0, points = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '.') ++points;
    else return std::nullopt;
  }
  // An empty text and a lone "." have no digit and stop here, as does "1.2.3". "5." and ".5" go on
  // to be converted.
  if (digits == 0 || points > 1) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The conversion must use up the whole text. A number too large for a double comes back as a
  // range error and is refused like a malformed one.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The name under which an option counts as given: the host options are one
// choice, and -h is --help.
std::string optionKey(const std::string& a) {
  // With one key for all three, `--window --terminal` fails as a repeat just as `--mute --mute`
  // does. The key is also the wording of that error. The set therefore never holds "--window"
  // itself, and later checks must read o.host to learn the host.
  if (a == "--window" || a == "--terminal" || a == "--headless") return "the host (--window, --terminal, --headless)";
  if (a == "-h") return "--help";
  return a;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions r;
  Options& o = r.options;
  std::set<std::string> given;
  // The body moves i too, past the values an option takes, so a FILE that happens to be named -h
  // is not counted as an option.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next word as the option's value, whatever it looks like: `--record --mute` records
    // to a file named "--mute". At the end of the list it sets the error and gives null, and the
    // caller only has to return r. The reference a was bound before i moves, so messages still
    // name the option.
    auto value = [&](const char* what) -> const std::string* {
      if (i + 1 >= args.size()) {
        r.error = "option " + a + " needs " + what;
        return nullptr;
      }
      return &args[++i];
    };
    // Each option once: a second value would silently take the place of the first.
    if (a.rfind("-", 0) == 0 && !given.insert(optionKey(a)).second) {
      r.error = optionKey(a) + " is given more than once";
      return r;
    }
    // Help does not cut the pass short: `--help --bogus` still ends in an error, with help already
    // set.
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--arrows") {
      o.arrows = true;
    } else if (a == "--window") {
      o.host = HostChoice::window;
    } else if (a == "--terminal") {
      o.host = HostChoice::terminal;
    } else if (a == "--headless") {
      o.host = HostChoice::headless;
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--stretch") {
      o.stretch = true;
    } else if (a == "--mute") {
      o.mute = true;
    } else if (a == "--scale") {
      const std::string* v = value("a whole number from 1 to 16");
      if (!v) return r;
      const std::optional<double> n = decimalValue(*v);
      // The point is looked for in the text because decimalValue gives 2 for "2.0" as well as for
      // "2". "016" passes as 16; "2.0", "0" and "17" do not.
      if (!n || v->find('.') != std::string::npos || *n < 1 || *n > 16) {
        r.error = "--scale needs a whole number from 1 to 16, not '" + *v + "'";
        return r;
      }
      o.scale = static_cast<int>(*n);
    } else if (a == "--screenshot-at") {
      const std::string* v = value("SECONDS and FILE");
      if (!v) return r;
      const std::optional<double> t = decimalValue(*v);
      if (!t) {
        r.error = "--screenshot-at needs a number of seconds, not '" + *v + "'";
        return r;
      }
      // The second call takes the word after SECONDS. Both fields are set only once both words are
      // there.
      const std::string* f = value("SECONDS and FILE");
      if (!f) return r;
      o.screenshotAt = *t;
      o.screenshotFile = *f;
    } else if (a == "--record" || a == "--replay") {
      const std::string* v = value("a FILE");
      if (!v) return r;
      // The checks after the loop read an empty recordFile or replayFile as "not given", so an
      // empty name has to be stopped here or it would pass for an ordinary game.
      if (v->empty()) {
        r.error = a + " needs a FILE name, not an empty one";
        return r;
      }
      (a == "--record" ? o.recordFile : o.replayFile) = *v;
    } else if (a == "--data-dir") {
      const std::string* v = value("a DIR");
      if (!v) return r;
      // An empty dataDir already means the player's data folder, so an empty DIR would be taken as
      // no option at all.
      if (v->empty()) {
        r.error = "--data-dir needs a DIR (. for the current directory)";
        return r;
      }
      o.dataDir = *v;
    } else if (a == "--daily") {
      o.daily = true;
      // The date is optional: a following word that is no option is it.
      if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
        // The word is judged as a date even if it was meant as something else, so a stray word
        // here gets the date message, not "unknown option". With `--daily --mute` dailyDate stays
        // empty, which means today.
        o.dailyDate = args[++i];
        if (!parseIsoDate(o.dailyDate)) {
          r.error = "--daily needs a date YYYY-MM-DD from 1970-01-01, not '" + o.dailyDate + "'";
          return r;
        }
      }
    } else if (a == "--board") {
      const std::string* v = value("a board number from 0 to 65535");
      if (!v) return r;
      // Plain decimal digits, as the game prints the number.
      const bool digits = !v->empty() && v->size() <= 5 && v->find_first_not_of("0123456789") == std::string::npos;
      // With one to five digits stoi sees at most 99999 and cannot throw, so the digits test must
      // come first. "65535" passes, "65536" fails on the range and "000001" on its length.
      if (!digits || std::stoi(*v) > 65535) {
        r.error = "--board needs a board number from 0 to 65535, not '" + *v + "'";
        return r;
      }
      o.standardBoard = std::stoi(*v);
    } else if (a == "--submit" || a == "--name") {
      const std::string* v = value(a == "--submit" ? "the hall's URL" : "a NAME");
      if (!v) return r;
      // An empty URL fails here too, so an empty submitUrl later means that --submit was not
      // given.
      if (a == "--submit" && !v->starts_with("http://") && !v->starts_with("https://")) {
        r.error = "--submit needs the hall's URL, http://... or https://..., not '" + *v + "'";
        return r;
      }
      (a == "--submit" ? o.submitUrl : o.hallName) = *v;
    } else if (a == "--verify") {
      const std::string* v = value("a FILE");
      if (!v) return r;
      o.verifyFile = *v;
    } else if (a == "--speed") {
      const std::string* v = value("a factor such as 2 or 0.5");
      if (!v) return r;
      const std::optional<double> s = decimalValue(*v);
      if (!s || !(*s >= 0.01 && *s <= 1000)) {
        r.error = "--speed needs a factor from 0.01 to 1000, not '" + *v + "'";
        return r;
      }
      o.speed = *s;
    } else {
      // Words without a dash that no option took also end here, as there are no positional
      // arguments.
      r.error = "unknown option '" + a + "'";
      return r;
    }
  }
  // An option the chosen mode would ignore is refused, never silently dropped.
  const char* hostName = o.host == HostChoice::terminal ? "--terminal" : o.host == HostChoice::headless ? "--headless" : nullptr;
  // The name is null for the automatic host as well as for the window, so `--scale 2` without a
  // host option is accepted.
  if (hostName) {
    for (const char* windowOption : {"--scale", "--fullscreen", "--stretch", "--screenshot-at"})
      if (given.count(windowOption))
        r.error = std::string(windowOption) + " is for the window, and does nothing with " + hostName;
  }
  // Looked up in the set, because a typed `--speed 1` leaves the same value as the default.
  if (given.count("--speed") && o.replayFile.empty()) r.error = "--speed goes with --replay (it is the replay's speed)";
  if (o.host == HostChoice::headless && given.count("--speed"))
    r.error = "--speed does nothing with --headless (the check plays as fast as it can)";
  if (o.host == HostChoice::headless && o.mute) r.error = "--mute does nothing with --headless (it plays no sound)";
  // The set holds each option under its key, so this also refuses options the later --verify
  // checks do not name, such as --mute or a host option.
  if (!o.verifyFile.empty()) {
    for (const std::string& g : given)
      if (g != "--verify" && g != "--help" && g != "--version") r.error = "--verify takes no other game option";
  }
  if (!o.recordFile.empty() && !o.replayFile.empty()) r.error = "--record and --replay cannot be used together";
  if (o.daily && !o.replayFile.empty()) r.error = "--daily and --replay cannot be used together (a replay names its board)";
  // The optional is tested for having a value, so board 0 conflicts like any other number.
  if (o.standardBoard && o.daily) r.error = "--board and --daily cannot be used together (a date has its own board)";
  if (o.standardBoard && !o.replayFile.empty()) r.error = "--board and --replay cannot be used together (a replay names its board)";
  // Sets the message again where a pair check has replaced it: --verify with both --record and
  // --replay would otherwise report only those two.
  if (!o.verifyFile.empty() && (!o.replayFile.empty() || !o.recordFile.empty() || o.daily || o.standardBoard))
    r.error = "--verify takes no other game option";
  if (!o.hallName.empty() && o.submitUrl.empty()) r.error = "--name goes with --submit";
  if (!o.submitUrl.empty() && !o.verifyFile.empty()) r.error = "--verify takes no other game option";
  // Being last, this message wins. `--headless --speed 2` first gets the error about --replay,
  // then the one about --headless, and ends with this one, which says what to add.
  if (o.host == HostChoice::headless && o.replayFile.empty() && o.verifyFile.empty())
    r.error = "--headless plays only a replay (nobody could press a key): add --replay FILE";
  return r;
}

// A raw string, printed exactly as laid out. The limits and option names are written out here and
// again in parseOptions, so a change to one needs the same change in the other.
std::string usageText() {
  return R"(Usage: shimmerquestling [OPTION]...
Steer the person with 8, 4, 6 and 2 and collect every crystal against the
clock. Plays in a window when there is a display, otherwise in the terminal.

Where it plays:
      --window             in a window (the default when there is a display)
      --terminal           full-screen in this terminal (Ctrl+Q quits at any
                           moment there; Ctrl+C is Ctrl+Break)
      --headless           with no screen at all (with --replay: check a replay)
Window:
      --scale N            draw each console pixel as N x N pixels (1-16)
      --fullscreen         start in fullscreen (Alt+Enter toggles it)
      --stretch            stretch the text screen to the window's 4:3 shape
      --screenshot-at SECONDS FILE
                           write a PNG of the screen SECONDS after the start
Sound and keys:
      --mute               no sound; every timing stays the same
      --arrows             the arrow keys act as 8, 4, 6 and 2 in the game
Best times:
      --data-dir DIR       keep the best times in DIR/SCORES.DAT instead of the
                           data folder (--data-dir . : the current directory)
Today's board:
      --daily [YYYY-MM-DD] play the standard game on the board of today's date
                           in UTC, or of the date given: the same board for
                           everyone; its times go in no table
      --board N            play the standard game on board N (0-65535), the
                           number the game's end names: the same board for
                           everyone who plays N
Recording:
      --record FILE        write a replay of this run to FILE
      --replay FILE        play FILE back instead of taking keys
      --speed X            play a replay X times as fast (0.01-1000)
      --verify FILE        judge whether FILE is an honest run: print one line
                           of JSON, exit status 0 when it is, 1 when not
Hall of fame:
      --submit URL         send the finished game to the hall at URL, which
                           verifies it and says the rank; with --replay FILE,
                           send FILE instead of playing
      --name NAME          the name on the hall's board (default: the login name)
Each option may be given once; numbers are plain decimals such as 2 or 0.5.
Other:
  -h, --help               show this help and exit
      --version            show the version and exit

In the window a gamepad plays too: the D-pad or the left stick is 8, 4, 6 and
2, and A or Start is Enter. The menu's letters and typed answers still need
the keyboard.

Best times are kept in SCORES.DAT in the data folder,
$XDG_DATA_HOME/shimmerquestling (~/.local/share/shimmerquestling when
XDG_DATA_HOME is not set); --data-dir DIR keeps them elsewhere. Screenshots
(Print Screen) go to the pictures folder, $XDG_PICTURES_DIR or the one
~/.config/user-dirs.dirs names, else to the data folder.
)";
}

// The literals are joined at compile time, so SQ_VERSION must be a string literal.
std::string versionText() { return "shimmerquestling " SQ_VERSION "\n"; }

}  // namespace sq
