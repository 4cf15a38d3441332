#pragma once

// A TCP proxy on 127.0.0.1 in front of a real test server, for the cases a
// healthy server never shows: a server whose answers come late, and a server
// whose host vanishes in the middle of a request.
//
// Vanishing is made real for the client's system, not only for the client
// program: the proxy stops forwarding and puts a drop-all packet filter on
// its side of the client connection. From then on nothing the client's
// system sends (data, keep-alive probes) is acknowledged, exactly as if the
// host had been switched off, while the connection is never closed, so no
// end-of-connection or reset ever reaches the client. (A proxy that only
// stopped reading would still have its system acknowledge every probe, and
// keep-alive could never tell it from a busy server.)

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rudo::test {

class TcpProxy {
 public:
  explicit TcpProxy(int upstreamPort);
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  int port() const { return port_; }

  // Every byte the clients sent so far, in the order it arrived (for tests
  // that look at what went over the wire).
  std::string requests() const {
    std::lock_guard<std::mutex> lock(requestsLock_);
    return requests_;
  }

  // The server's bytes reach the client this many milliseconds late.
  void delayAnswers(int ms) { delayMs_ = ms; }
  // The host vanishes as soon as the client's next bytes have arrived (they
  // are acknowledged and never passed on), or at once.
  void vanishOnNextRequest() { vanishArmed_ = true; }
  void vanish();
  bool vanished() const { return vanished_; }
  // Whether the server is stopped (by stop() or stopOnRequest()), or a stop
  // on a request is under way: a client can find its connection closed
  // before the proxy has closed its listening socket, and resume() waits
  // for that stop to end.
  bool stopped() const { return serverState_ == 1 || serverState_ == 2; }
  // The server stops, as a process that ends: every connection is closed
  // and new ones are refused until resume(), which listens again on the
  // same port. Both return once the proxy has done it.
  void stop();
  void resume();
  // The server stops (as stop() does) when a client's bytes holding `part`
  // arrive; those bytes never reach it.
  void stopOnRequest(const std::string& part);
  // The answer to the client bytes holding `part` (the server's next bytes
  // on that connection, and all behind them) is held `ms` milliseconds.
  void holdAnswerTo(const std::string& part, int ms);
  // The client bytes holding `part`, and all that client sends after them
  // on that connection, never reach the server: the request is lost on its
  // way while the connection stays open (its answer never comes); other
  // connections pass as before.
  void dropRequestsFrom(const std::string& part);
  // How many requests holdAnswerTo has matched so far (their answers held).
  int holdsTaken() const { return holdsTaken_; }
  // How many requests dropRequestsFrom has matched so far (dropped).
  int dropsTaken() const { return dropsTaken_; }
  // How the HTTP answer to the client bytes holding a part reaches the
  // client, once the server has sent it whole: with its status and headers
  // but no body ("Content-Length: 0"), with its headers and the first half
  // of its body only, or not at all (the server carried out the request and
  // its connection broke before the answer); either way the connection then
  // ends.
  enum class HttpAnswer { EmptyBody, CutBody, None };
  void shapeAnswerTo(const std::string& part, HttpAnswer shape);
  // The answer to the client bytes holding a part is a gateway's own status
  // (502 Bad Gateway, 504 Gateway Timeout) with no body in place of the
  // server's: after the server has answered whole (it carried out the
  // request), or at once with the request never passed on. Either way the
  // connection then ends.
  void answerStatusTo(const std::string& part, int status, bool forwarded);

  // The server pauses, as a stopped process does: connections are taken
  // but nothing is passed on either way until unpause().
  void pause() {
    paused_ = true;
    wake();
  }
  void unpause() {
    paused_ = false;
    wake();
  }

 private:
  struct Pending {
    std::string bytes;
    long long dueMs;
  };
  struct Link {
    int client = -1;
    int server = -1;
    std::vector<Pending> toClient;
    bool clientDone = false;  // the client closed its side
    bool serverDone = false;  // the server closed its side
    bool clientShut = false;  // ... and that was passed on
    int holdNextMs = 0;       // the server's next bytes are held this long
    int shape = -1;           // an HttpAnswer for the server's next answer
    std::string shaping;      // that answer as far as it came
    bool endAfterSend = false;
    bool dropping = false;  // the client's bytes are dropped (dropRequestsFrom)
    int ownStatus = 0;      // the proxy's status replaces the server's next answer
  };
  // The shaped answer once the server's answer is whole; empty before.
  static std::string shapedAnswer(const std::string& answer, HttpAnswer shape);

  void run();
  void blackHole(Link& link);
  void wake();

  int listen_ = -1;
  int port_ = 0;
  int upstreamPort_;
  int wakeFds_[2] = {-1, -1};
  std::atomic<int> delayMs_{0};
  std::atomic<bool> vanishArmed_{false};
  std::atomic<bool> vanishNow_{false};
  std::atomic<bool> vanished_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> serverState_{0};  // 1: to stop, 2: stopped, 3: to resume, 0: serving
  std::atomic<bool> paused_{false};
  std::atomic<int> holdsTaken_{0};
  std::atomic<int> dropsTaken_{0};
  mutable std::mutex armLock_;
  std::string stopPart_, holdPart_, shapePart_, dropPart_, statusPart_;
  int status_ = 0;
  bool statusForwarded_ = false;
  HttpAnswer shape_ = HttpAnswer::EmptyBody;
  int holdMs_ = 0;
  void listenOn(int port);
  std::vector<Link> links_;  // owned by the proxy thread
  mutable std::mutex requestsLock_;
  std::string requests_;
  std::thread thread_;
};

// The three ways an HTTP answer is lost on its way back, each as a name and
// the step that arms it on a proxy for the client bytes holding a part: no
// body, a body cut short, no answer for holdMs milliseconds (beyond the
// client's time-out).
using LostHttpAnswer = std::pair<const char*, std::function<void(const std::string& part)>>;
inline std::vector<LostHttpAnswer> lostHttpAnswers(TcpProxy& proxy, int holdMs) {
  return {
      {"no body", [&proxy](const std::string& part) { proxy.shapeAnswerTo(part, TcpProxy::HttpAnswer::EmptyBody); }},
      {"cut body", [&proxy](const std::string& part) { proxy.shapeAnswerTo(part, TcpProxy::HttpAnswer::CutBody); }},
      {"no answer", [&proxy, holdMs](const std::string& part) { proxy.holdAnswerTo(part, holdMs); }},
  };
}

}  // namespace rudo::test
