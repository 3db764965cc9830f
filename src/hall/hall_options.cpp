/*
 * Turns arguments into a filled HallOptions or an error text. The lines of a configuration file
 * become the same kind of argument list, so one parser handles both sources; a later value
 * overwrites an earlier one, which is why the order of the two lists matters. The parser walks the
 * list once and stops at the first bad argument, then checks the command against its operand and
 * reason, and last derives the settings that depend on others.
 */
#include "hall/hall_options.h"

#include <charconv>
#include <map>

namespace sq::hall {
namespace {

// from_chars takes no leading blank or plus sign and stops at the first character it cannot use,
// so the end must be the text's end: 80x is refused, as are an empty text and a number too large
// for long long. When this returns false, out may still hold a number outside low and high.
bool wholeNumber(const std::string& text, long long low, long long high, long long& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out >= low && out <= high;
}

// Each command with the words that name its operand in an error message. The empty text goes with
// the one that takes none, but the parser tests for moderation-log by name, so another command
// without an operand needs a change there too.
const std::map<std::string, std::string> COMMANDS = {
    {"backup", "FILE"}, {"restore", "FILE"},   {"hide", "a run's ID"},        {"unhide", "a run's ID"},
    {"hide-name", "NAME"}, {"unhide-name", "NAME"}, {"moderation-log", ""}};

}  // namespace

std::vector<std::string> configArguments(const std::string& text) {
  std::vector<std::string> args;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Steps past the line break; for a last line without one this goes beyond the size and ends
    // the loop.
    at = end + 1;
    // The carriage return counts as blank, so a file with CRLF line ends reads the same.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.back())) line.pop_back();
    std::size_t from = 0;
    while (from < line.size() && blank(line[from])) ++from;
    line.erase(0, from);
    // A '#' starts a comment only as the first character after leading blanks; a later one belongs
    // to the value.
    if (line.empty() || line[0] == '#') continue;
    std::size_t gap = 0;
    while (gap < line.size() && !blank(line[gap])) ++gap;
    // The line splits at its first run of blanks alone: "reason two words" gives --reason and the
    // single argument "two words", with no quoting. A name without a value gives one argument, as
    // a switch needs.
    args.push_back("--" + line.substr(0, gap));
    while (gap < line.size() && blank(line[gap])) ++gap;
    if (gap < line.size()) args.push_back(line.substr(gap));
  }
  return args;
}

// The defaults here are plain text, repeated by hand from the option structures; changing one
// there means changing it here.
std::string hallUsage() {
  return "Usage: shimmerquestling-hall [OPTION]... [COMMAND]\n"
         "The hall of fame of Shimmerquestling: ranks submitted runs once it has verified them.\n"
         "Without a command it serves; a command works on its database and ends:\n"
         "  backup FILE                 write a consistent copy of a SQLite hall to FILE, while it serves\n"
         "  restore FILE                put a backup into a new hall's database\n"
         "  hide ID --reason TEXT       take a run off the boards (it stays stored)\n"
         "  unhide ID                   list a hidden run again\n"
         "  hide-name NAME --reason TEXT  take every run of a name off the boards, and refuse the name\n"
         "  unhide-name NAME            list a hidden name again\n"
         "  moderation-log              show what was hidden and shown, when and why\n"
         "\n"
         "  --config FILE               read options from FILE, one a line (\"port 8080\"), before the command line's\n"
         "  --bind ADDRESS              listen on this address (default 127.0.0.1: this machine alone)\n"
         "  --port N                    listen on port N (default 8080; 0: any free port)\n"
         "  --database URL|FILE         postgresql://... to share one PostgreSQL between several\n"
         "                              services, or a SQLite file (default: hall.sqlite3 in the data folder)\n"
         "  --data-dir DIR              the data folder (default $XDG_DATA_HOME/shimmerquestling)\n"
         "  --web DIR                   serve the game's page from DIR at /\n"
         "  --threads N                 threads serving connections (default: one per core, at most 16)\n"
         "  --verifiers N               threads verifying submissions (default: one per core)\n"
         "  --verify-queue N            submissions that may wait for a verifier; more get 503\n"
         "                              with Retry-After (default: four per verifier)\n"
         "  --max-connections N         connections open at once in all (default 16384)\n"
         "  --connections-per-address N connections one client address may hold (default 64)\n"
         "  --submissions-per-minute N  submissions an address may make a minute (default 12; 0: no limit)\n"
         "  --reads-per-minute N        other requests an address may make a minute (default 600; 0: no limit)\n"
         "  --request-timeout S         seconds a whole request (headers and body) may take to\n"
         "                              arrive, and an idle connection may stay open (default 5)\n"
         "  --trusted-proxy ADDRESS     a proxy (an address or a CIDR block; repeatable) whose\n"
         "                              X-Forwarded-For names the client; from other peers it is ignored\n"
         "  --metrics [ADDRESS:]PORT    serve GET /metrics (Prometheus) there alone (ADDRESS default 127.0.0.1)\n"
         "  --user NAME                 started as root: run as NAME once the port is open\n"
         "  --help, --version\n";
}

ParsedHallOptions parseHallOptions(const std::vector<std::string>& args) {
  ParsedHallOptions p;
  HallOptions& o = p.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Stays bound to the option's name when value moves i on, so the messages below name the
    // option and not its value.
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        p.error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto number = [&](long long low, long long high, auto& out) {
      std::string v;
      long long n = 0;
      if (!value(v)) return false;
      if (!wholeNumber(v, low, high, n)) {
        p.error = a + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
      }
      out = static_cast<std::remove_reference_t<decltype(out)>>(n);
      return true;
    };
    bool ok = true;
    if (a == "--help") o.help = true;
    else if (a == "--version") o.version = true;
    else if (a == "--bind") ok = value(o.bind);
    else if (a == "--port") ok = number(0, 65535, o.port);
    else if (a == "--database") ok = value(o.database);
    else if (a == "--data-dir") ok = value(o.dataDir);
    else if (a == "--web") ok = value(o.service.webDir);
    else if (a == "--user") ok = value(o.user);
    else if (a == "--threads") ok = number(1, 256, o.limits.ioThreads);
    else if (a == "--verifiers") ok = number(1, 256, o.service.verifyThreads);
    else if (a == "--verify-queue") ok = number(1, 100000, o.service.verifyQueue);
    else if (a == "--max-connections") ok = number(1, 1000000, o.limits.connections);
    else if (a == "--connections-per-address") ok = number(1, 1000000, o.limits.connectionsPerAddress);
    else if (a == "--submissions-per-minute") ok = number(0, 1000000, o.service.submissionsPerMinute);
    else if (a == "--reads-per-minute") ok = number(0, 10000000, o.service.readsPerMinute);
    else if (a == "--request-timeout") ok = number(1, 300, o.service.requestSeconds);
    else if (a == "--trusted-proxy") {
      std::string v;
      ok = value(v);
      // Each use adds a block, so the option may be repeated, unlike those that overwrite a field.
      if (ok && !o.service.trustedProxies.add(v)) {
        p.error = "--trusted-proxy needs an address or a CIDR block, not '" + v + "'";
        ok = false;
      }
    } else if (a == "--behind-proxy") {
      p.error = "--behind-proxy trusted every peer; name the proxies with --trusted-proxy ADDRESS";
      ok = false;
    } else if (a == "--config") ok = value(o.configFile);
    else if (a == "--reason") ok = value(o.reason);
    else if (a == "--metrics") {
      std::string v;
      ok = value(v);
      // The last colon splits, so the colons of an IPv6 address stay with the address. A port
      // alone keeps the address already set, while ":9100" leaves it empty and is refused below.
      const std::size_t colon = v.rfind(':');
      if (ok && colon != std::string::npos) {
        o.metricsBind = v.substr(0, colon);
        v = v.substr(colon + 1);
      }
      long long n = 0;
      if (ok && (o.metricsBind.empty() || !wholeNumber(v, 0, 65535, n))) {
        p.error = "--metrics needs [ADDRESS:]PORT, a port from 0 to 65535";
        ok = false;
      }
      o.metricsPort = static_cast<int>(n);
    } else if (!a.starts_with("--") && o.command.empty()) {
      // The first word without dashes is the command and the second its operand, wherever options
      // stand between them.
      o.command = a;
      if (!COMMANDS.contains(a)) {
        p.error = "unknown command '" + a + "'";
        ok = false;
      }
    } else if (!a.starts_with("--") && o.operand.empty() && o.command != "moderation-log") {
      o.operand = a;
    } else if (!a.starts_with("--")) {
      p.error = "unexpected '" + a + "'";
      ok = false;
    } else {
      p.error = "unknown option '" + a + "'";
      ok = false;
    }
    if (!ok) return p;
  }
  if (!o.command.empty()) {
    const bool needsOperand = o.command != "moderation-log";
    const bool takesReason = o.command == "hide" || o.command == "hide-name";
    // at() finds its entry because an unknown command has already returned from the loop.
    if (needsOperand && o.operand.empty()) p.error = o.command + " needs " + COMMANDS.at(o.command);
    else if (takesReason && o.reason.empty()) p.error = o.command + " needs --reason TEXT: the log keeps why";
    else if (!takesReason && !o.reason.empty()) p.error = "--reason goes with hide and hide-name";
    if (!p.error.empty()) return p;
  }
  // Done after the loop because options may come in any order; the one timeout serves both the
  // front door and the service.
  o.limits.requestSeconds = o.service.requestSeconds;
  // A burst of a tenth of a minute's allowance, and at least a few at once.
  o.service.submissionBurst = std::max(6.0, o.service.submissionsPerMinute / 10);
  // At 600 reads a minute a tenth is 60, so the floor of 120 applies; 3000 give 300. Likewise 12
  // submissions a minute give 1.2, raised to 6.
  o.service.readBurst = std::max(120.0, o.service.readsPerMinute / 10);
  return p;
}

}  // namespace sq::hall
