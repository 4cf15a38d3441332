#include "support/PeerEnv.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace rudo::test {

namespace {

// The server a test binary's own name of a peer stands for: RUDO_PEER_AS
// holds "name=server" pairs split by ",", set where CTest gives a binary a
// cluster of its own.
std::string runningPeer(const std::string& peer) {
  const char* as = std::getenv("RUDO_PEER_AS");
  if (!as) return peer;
  const std::string pairs(as);
  for (size_t at = 0; at <= pairs.size();) {
    size_t end = pairs.find(',', at);
    if (end == std::string::npos) end = pairs.size();
    const std::string pair = pairs.substr(at, end - at);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == peer) return pair.substr(eq + 1);
    at = end + 1;
  }
  return peer;
}

}  // namespace

std::string peerValue(const std::string& peer, const std::string& key) {
  const char* dir = std::getenv("RUDO_PEER_DIR");
  if (!dir) {
    ADD_FAILURE() << "RUDO_PEER_DIR is not set; run the test through ctest";
    return {};
  }
  std::ifstream in(std::string(dir) + "/" + runningPeer(peer) + ".env");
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
