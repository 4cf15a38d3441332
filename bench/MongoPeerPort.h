#pragma once

// The port of the MongoDB test peer for the benchmarks that read from it:
// RUDO_MONGO_PORT, else the "port=" line of mongo.env in RUDO_PEER_DIR; 0
// when neither is there.

#include <cstdlib>
#include <fstream>
#include <string>

inline int mongoPeerPort() {
  if (const char* port = std::getenv("RUDO_MONGO_PORT")) return std::atoi(port);
  const char* dir = std::getenv("RUDO_PEER_DIR");
  if (!dir) return 0;
  std::ifstream env(std::string(dir) + "/mongo.env");
  std::string line;
  while (std::getline(env, line))
    if (line.rfind("port=", 0) == 0) return std::atoi(line.c_str() + 5);
  return 0;
}
