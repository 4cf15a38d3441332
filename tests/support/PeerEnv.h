#pragma once

#include <string>

namespace rudo::test {

// Values a running test server wrote into its env file (see scripts/peer.sh):
// "port", "pid", "log", "state" and whatever the server added itself.
// Fails the current test (and returns an empty string) when the peer is not
// running or the key is unknown. A binary that CTest gives servers of its own
// (RUDO_PEER_AS) reads theirs under the usual names.
std::string peerValue(const std::string& peer, const std::string& key);

// The port of a running test server on 127.0.0.1, or 0 after a test failure.
int peerPort(const std::string& peer);

}  // namespace rudo::test
