/*
 * Checks that isOpen tells a live connection, even one with unread input, from one the server has
 * closed, without a read after the close.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/net/TcpSocket.h"
#include "support/PeerEnv.h"

namespace {

TEST(TcpSocketOpen, NoticesThatThePeerClosedWithoutReading) {
  TcpSocket s;
  EXPECT_FALSE(s.isOpen());
  s.connect("127.0.0.1", rudo::test::peerPort("memcached"), 2000);
  EXPECT_TRUE(s.isOpen());
  // Unread bytes from the server do not count as a closed connection.
  s.writeAll(std::string("version\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(s.isOpen());
  EXPECT_EQ(0u, s.readLine().rfind("VERSION ", 0));

  s.writeAll(std::string("quit\r\n"));
  // The close arrives some time after quit, so the loop asks every 20 ms and gives up after 5 s.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (s.isOpen() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(s.isOpen());
  EXPECT_FALSE(s.isConnected());
}

}  // namespace
