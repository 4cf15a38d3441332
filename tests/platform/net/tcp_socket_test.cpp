#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/net/TcpSocket.h"
#include "support/PeerEnv.h"
#include "support/ShortKeepAlive.h"
#include "support/TcpProxy.h"

namespace {

// A listening socket on a free loopback port that accepts nothing and says nothing.
struct SilentServer {
  int fd = -1;
  int port = 0;
  SilentServer() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~SilentServer() { ::close(fd); }
};

TEST(TcpSocket, TalksLinesAndBytesWithARealServer) {
  TcpSocket s;
  s.connect("127.0.0.1", rudo::test::peerPort("memcached"), 2000);
  s.writeAll(std::string("set k 0 0 5\r\nhello\r\nget k\r\nversion\r\n"));
  EXPECT_EQ("STORED", s.readLine());
  EXPECT_EQ("VALUE k 0 5", s.readLine());
  EXPECT_EQ("hello\r\n", s.readExact(7));
  EXPECT_EQ("END", s.readLine());
  EXPECT_EQ(0u, s.readLine().rfind("VERSION ", 0));
}

TEST(TcpSocket, RefusedConnectionIsAnError) {
  int port;
  {
    SilentServer gone;  // take a free port, then close it
    port = gone.port;
  }
  TcpSocket s;
  try {
    s.connect("127.0.0.1", port, 2000);
    FAIL() << "connect succeeded";
  } catch (const ESocketError& e) {
    EXPECT_EQ(ESocketError::Kind::Connect, e.kind());
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find(std::string("127.0.0.1:").append(std::to_string(port))));
  }
  EXPECT_FALSE(s.isConnected());
}

TEST(TcpSocket, SilentServerTimesOutInsteadOfHanging) {
  SilentServer server;
  TcpSocket s;
  s.connect("127.0.0.1", server.port, 2000);
  s.setTimeout(200);
  char c;
  auto start = std::chrono::steady_clock::now();
  try {
    s.readExact(&c, 1);
    FAIL() << "read returned";
  } catch (const ESocketError& e) {
    EXPECT_EQ(ESocketError::Kind::Timeout, e.kind());
    // Named as every client names a silent server (the memcached clients
    // pass it on as it is).
    EXPECT_EQ(std::string(e.what()),
              std::string("The server \"127.0.0.1:").append(std::to_string(server.port)) +
                  "\" did not answer within 1 s.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The answer may still come; the connection that would carry it is ended.
  EXPECT_FALSE(s.isConnected());
}

// A stop flag another thread sets ends a wait under way (a read that would
// wait without limit), and the connection is closed.
TEST(TcpSocket, AStopFlagEndsAWaitUnderWay) {
  SilentServer server;
  std::atomic<bool> stop{false};
  TcpSocket s;
  s.watchStop(&stop);
  s.connect("127.0.0.1", server.port, 2000);
  s.setTimeout(0);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  try {
    s.readLine();
    ADD_FAILURE() << "read returned";
  } catch (const ESocketError& e) {
    EXPECT_EQ(ESocketError::Kind::Stopped, e.kind());
    EXPECT_STREQ(kWaitStoppedText, e.what());
  }
  stopper.join();
  EXPECT_FALSE(s.isConnected());
  // Cleared, the flag lets the socket connect and wait again.
  stop = false;
  s.connect("127.0.0.1", server.port, 2000);
  EXPECT_TRUE(s.isConnected());
}

// An answer that comes after its request timed out is never read as the
// answer to the next request: the time-out ended the connection, and the
// next request goes over a new one. Bytes nobody asked for are seen before
// a request is sent.
TEST(TcpSocket, ALateAnswerIsNeverTakenForTheNextOne) {
  rudo::test::TcpProxy proxy(rudo::test::peerPort("memcached"));
  TcpSocket s;
  s.connect("127.0.0.1", proxy.port(), 2000);
  s.setTimeout(200);
  s.writeAll(std::string("set late 0 0 4\r\nlate\r\nset next 0 0 4\r\nnext\r\n"));
  EXPECT_EQ("STORED", s.readLine());
  EXPECT_EQ("STORED", s.readLine());
  EXPECT_FALSE(s.hasUnreadInput());
  proxy.delayAnswers(600);
  s.writeAll(std::string("get late\r\n"));
  EXPECT_THROW(s.readLine(), ESocketError);
  EXPECT_FALSE(s.isConnected());
  proxy.delayAnswers(0);
  s.connect("127.0.0.1", proxy.port(), 2000);
  s.writeAll(std::string("get next\r\n"));
  EXPECT_EQ("VALUE next 0 4", s.readLine());
  EXPECT_EQ("next", s.readLine());
  EXPECT_EQ("END", s.readLine());
  // A second answer to one request is input nobody read.
  s.writeAll(std::string("version\r\nversion\r\n"));
  EXPECT_EQ(0u, s.readLine().rfind("VERSION ", 0));
  for (int i = 0; i < 12000 && !s.hasUnreadInput(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(s.hasUnreadInput());
}

TEST(TcpSocket, BadPortAndUnconnectedWritesAreErrors) {
  TcpSocket s;
  EXPECT_THROW(s.connect("127.0.0.1", 0, 1000), ESocketError);
  EXPECT_THROW(s.writeAll(std::string("x")), ESocketError);
}

// Without a read time-out, a server whose host vanishes mid-request is found
// dead by keep-alive within the keep-alive timings, and a server that takes
// longer than those timings to answer, but is alive, is waited for.
TEST(TcpSocket, KeepAliveFindsAVanishedHostButWaitsForASlowOne) {
  rudo::test::ShortKeepAlive timings;  // a silent peer is given 2 s
  EXPECT_EQ(2000, TcpSocket::keepAlive().deadAfterMs());
  for (const bool vanish : {true, false}) {
    SCOPED_TRACE(vanish ? "vanished host" : "slow server");
    rudo::test::TcpProxy proxy(rudo::test::peerPort("memcached"));
    TcpSocket s;
    s.connect("127.0.0.1", proxy.port(), 2000);
    s.setTimeout(0);
    s.writeAll(std::string("version\r\n"));
    EXPECT_EQ(0u, s.readLine().rfind("VERSION ", 0));
    if (vanish)
      proxy.vanishOnNextRequest();
    else
      proxy.delayAnswers(4000);
    const auto start = std::chrono::steady_clock::now();
    s.writeAll(std::string("version\r\n"));
    try {
      EXPECT_EQ(0u, s.readLine().rfind("VERSION ", 0));
      EXPECT_FALSE(vanish) << "an answer came from a vanished host";
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3900));
    } catch (const ESocketError& e) {
      EXPECT_TRUE(vanish) << e.what();
      EXPECT_EQ(ESocketError::Kind::Timeout, e.kind()) << e.what();
      EXPECT_NE(std::string::npos, std::string(e.what()).find("stopped answering")) << e.what();
      EXPECT_TRUE(proxy.vanished());
      EXPECT_FALSE(s.isConnected());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

}  // namespace
