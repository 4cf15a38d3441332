#include "support/PeerEnv.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace rudo::test {

std::string peerValue(const std::string& peer, const std::string& key) {
  const char* dir = std::getenv("RUDO_PEER_DIR");
  if (!dir) {
    ADD_FAILURE() << "RUDO_PEER_DIR is not set; run the test through ctest";
    return {};
  }
  std::ifstream in(std::string(dir) + "/" + peer + ".env");
  if (!in) {
    ADD_FAILURE() << "test server '" << peer << "' is not running";
    return {};
  }
  std::string line;
  const std::string prefix = key + "=";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  ADD_FAILURE() << "test server '" << peer << "' has no value '" << key << "'";
  return {};
}

int peerPort(const std::string& peer) {
  const std::string v = peerValue(peer, "port");
  return v.empty() ? 0 : std::atoi(v.c_str());
}

}  // namespace rudo::test
