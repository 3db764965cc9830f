// The service's command line.
#pragma once
#include <string>
#include <vector>

#include "hall/hall_service.h"

namespace sq::hall {

struct HallOptions {
  std::string bind = "127.0.0.1";
  int port = 8080;         // 0: one the system picks (the start-up line says which)
  std::string database;    // postgresql://... or a SQLite file; empty: hall.sqlite3 in the data folder
  std::string dataDir;     // empty: $XDG_DATA_HOME/shimmerquestling, or ~/.local/share/shimmerquestling
  std::string user;        // started as root: the user to run as once the port is bound
  std::string metricsBind = "127.0.0.1";  // GET /metrics: only on a listener of its own
  int metricsPort = -1;                    // -1: no metrics; 0: a port the system picks
  FrontDoorLimits limits;  // the front door's: connections, deadlines, header sizes
  ServiceConfig service;
  // A command instead of serving: "backup", "restore", "hide", "unhide",
  // "hide-name", "unhide-name", "moderation-log"; empty: serve.
  std::string command;
  std::string operand;  // the command's FILE, ID or NAME
  std::string reason;   // hide's and hide-name's --reason
  std::string configFile;  // read by the caller before the rest (see configArguments)
  bool help = false;
  bool version = false;
};

struct ParsedHallOptions {
  HallOptions options;
  std::string error;  // empty when the command line is good
};

ParsedHallOptions parseHallOptions(const std::vector<std::string>& args);

// The options a configuration file gives, in the order it gives them: each
// line is an option's name without its dashes and, after blanks, its value
// ("port 8080", "database /var/lib/x/hall.sqlite3", "trusted-proxy 127.0.0.1"); blank
// lines and lines starting with '#' are skipped. They come before the
// command line's, so that the command line has the last word.
std::vector<std::string> configArguments(const std::string& text);
std::string hallUsage();

}  // namespace sq::hall
