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
  FrontDoorLimits limits;  // the front door's: connections, deadlines, header sizes
  ServiceConfig service;
  bool help = false;
  bool version = false;
};

struct ParsedHallOptions {
  HallOptions options;
  std::string error;  // empty when the command line is good
};

ParsedHallOptions parseHallOptions(const std::vector<std::string>& args);
std::string hallUsage();

}  // namespace sq::hall
