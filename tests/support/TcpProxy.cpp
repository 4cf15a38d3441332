/*
 * Relays loopback connections to an upstream port and disturbs them on demand: it delays, drops,
 * replaces or cuts off traffic, or closes the listener altogether. One thread owns the sockets and
 * does the relaying in run(); the other calls only leave a request in a flag or under a lock, and
 * wake the poll through a pipe where the change must take effect at once. Client bytes are checked
 * against the armed texts and then forwarded, while server bytes wait in a queue per link until
 * they are due. The destructor joins the thread before it closes anything.
 */
#include "support/TcpProxy.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace rudo::test {

namespace {

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// Goes on after a partial send until all n bytes are out. MSG_NOSIGNAL turns a write to a closed
// peer into a false result instead of a SIGPIPE, which by default would end the test process.
bool sendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

// With port 0 the system chooses a free port and port_ records it. After a stop, run() passes
// port_ back in, so clients find the server at the same address; SO_REUSEADDR lets that bind
// succeed while old connections linger in TIME_WAIT.
void TcpProxy::listenOn(int port) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = loopback(port);
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 8) != 0)
    throw std::runtime_error("TcpProxy: cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

TcpProxy::TcpProxy(int upstreamPort) : upstreamPort_(upstreamPort) {
  listenOn(0);
  // Non-blocking, because run() drains the pipe until a read fails; a blocking read would hang
  // there once the pipe is empty.
  if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("TcpProxy: no pipe");
  thread_ = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy() {
  // Set before the wake, so that the loop finds it when poll returns.
  stop_ = true;
  wake();
  thread_.join();
  for (Link& l : links_) {
    ::close(l.client);
    ::close(l.server);
  }
  ::close(listen_);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
}

void TcpProxy::wake() {
  const char c = 0;
  [[maybe_unused]] ssize_t n = ::write(wakeFds_[1], &c, 1);
}

void TcpProxy::stop() {
  // serverState_ runs in a circle: 0 serving, 1 stop asked for, 2 stopped, 3 resume asked for. The
  // thread answers 1 with 2 and 3 with 0. Waiting for 2 means the links and the listener are
  // closed when this returns.
  serverState_ = 1;
  wake();
  while (serverState_ != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TcpProxy::resume() {
  // A stop on a request may still be under way: it ends first.
  while (serverState_ == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  serverState_ = 3;
  wake();
  while (serverState_ != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TcpProxy::stopOnRequest(const std::string& part) {
  // The thread reads the armed texts under the same lock. Each is cleared by its first match, so
  // it acts once, and an empty text arms nothing.
  std::lock_guard<std::mutex> lock(armLock_);
  stopPart_ = part;
}

void TcpProxy::holdAnswerTo(const std::string& part, int ms) {
  std::lock_guard<std::mutex> lock(armLock_);
  holdPart_ = part;
  holdMs_ = ms;
}

void TcpProxy::dropRequestsFrom(const std::string& part) {
  std::lock_guard<std::mutex> lock(armLock_);
  dropPart_ = part;
}

void TcpProxy::shapeAnswerTo(const std::string& part, HttpAnswer shape) {
  std::lock_guard<std::mutex> lock(armLock_);
  shapePart_ = part;
  shape_ = shape;
}

void TcpProxy::answerStatusTo(const std::string& part, int status, bool forwarded) {
  std::lock_guard<std::mutex> lock(armLock_);
  statusPart_ = part;
  status_ = status;
  statusForwarded_ = forwarded;
}

namespace {

std::string ownStatusAnswer(int status) {
  const char* reason = status == 502 ? "Bad Gateway" : status == 504 ? "Gateway Timeout" : "Error";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace

// Returns an empty string while the answer is still incomplete, so the caller keeps collecting and
// asks again with more bytes.
std::string TcpProxy::shapedAnswer(const std::string& answer, HttpAnswer shape) {
  const size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return {};
  std::string head = answer.substr(0, end + 2);  // each header line with its CR LF
  const std::string body = answer.substr(end + 4);
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t length = lower.find("\r\ncontent-length:");
  if (length != std::string::npos) {
    // 17 is the length of the searched text, line break included, so the number parsed is the
    // header's value. With a length of 10 and 6 body bytes so far, the answer is not complete yet.
    if (body.size() < std::stoul(lower.substr(length + 17))) return {};
  } else if (lower.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
    // A chunked body ends with a zero-sized chunk, the five bytes compared here. An answer with
    // neither header counts as complete once its headers are in.
    if (body.size() < 5 || body.compare(body.size() - 5, 5, "0\r\n\r\n") != 0) return {};
  }
  // The headers still announce the full body: of 10 bytes the client gets 5 and then the end of
  // the connection.
  if (shape == HttpAnswer::CutBody) return head + "\r\n" + body.substr(0, body.size() / 2);
  // The same status and headers, announcing no body (for None: not sent).
  std::string out;
  for (size_t at = 0; at < head.size();) {
    const size_t eol = head.find("\r\n", at);
    const std::string line = head.substr(at, eol + 2 - at);
    at = eol + 2;
    std::string low = line;
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // These three would contradict the length and connection headers added at the end.
    if (low.rfind("content-length:", 0) == 0 || low.rfind("transfer-encoding:", 0) == 0 ||
        low.rfind("connection:", 0) == 0)
      continue;
    out += line;
  }
  return out + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

void TcpProxy::vanish() {
  vanishNow_ = true;
  wake();
}

void TcpProxy::blackHole(Link& link) {
  // Every packet that reaches this socket is dropped before the system's
  // TCP sees it: no acknowledgement, no reset, nothing.
  sock_filter dropAll[] = {BPF_STMT(BPF_RET | BPF_K, 0)};
  sock_fprog program{1, dropAll};
  if (::setsockopt(link.client, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0)
    throw std::runtime_error("TcpProxy: cannot attach the packet filter");
  // Answers still queued must not reach the client either, or the peer would seem alive.
  link.toClient.clear();
  vanished_ = true;
}

void TcpProxy::run() {
  while (!stop_) {
    if (serverState_ == 1) {
      for (Link& l : links_) {
        ::close(l.client);
        ::close(l.server);
      }
      links_.clear();
      ::close(listen_);
      listen_ = -1;
      serverState_ = 2;
    } else if (serverState_ == 3) {
      listenOn(port_);
      serverState_ = 0;
    }
    if (vanishNow_.exchange(false)) {
      for (Link& l : links_) blackHole(l);
    }
    // While stopped, listen_ is -1, which poll skips. The entry stays in place so that links
    // always start at index 2.
    std::vector<pollfd> fds{{wakeFds_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
    std::vector<std::pair<size_t, bool>> owners;  // per further entry: link, client side
    long long nextDue = -1;
    // Links that will not be read are left out: their waiting bytes would make poll return at
    // once, over and over.
    if (!vanished_ && !paused_) {
      for (size_t i = 0; i < links_.size(); ++i) {
        const Link& l = links_[i];
        if (!l.clientDone) {
          fds.push_back({l.client, POLLIN, 0});
          owners.emplace_back(i, true);
        }
        if (!l.serverDone) {
          fds.push_back({l.server, POLLIN, 0});
          owners.emplace_back(i, false);
        }
        for (const Pending& p : l.toClient)
          if (nextDue < 0 || p.dueMs < nextDue) nextDue = p.dueMs;
      }
    }
    // Sleeps no longer than the earliest queued answer allows: due at 1050 with the clock at 1000
    // gives 50 ms, an overdue one gives 0, and an empty queue waits for an event.
    const int timeout = nextDue < 0 ? -1 : static_cast<int>(std::max(0LL, nextDue - nowMs()));
    if (::poll(fds.data(), fds.size(), timeout) < 0) continue;
    if (fds[0].revents) {
      char drain[64];
      while (::read(wakeFds_[0], drain, sizeof drain) > 0) {
      }
    }
    if (listen_ >= 0 && (fds[1].revents & POLLIN)) {
      const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(upstreamPort_);
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
          links_.push_back(Link{client, server, {}, false, false, false, 0, -1, {}, false, false, 0});
          if (vanished_) blackHole(links_.back());
        } else {
          ::close(server);
          ::close(client);
        }
      }
    }
    if (vanished_ || paused_) continue;
    bool stopNow = false;
    for (size_t k = 0; k < owners.size() && !vanished_ && !stopNow; ++k) {
      if (!(fds[2 + k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Link& l = links_[owners[k].first];
      char buffer[65536];
      if (owners[k].second) {
        // The request that triggers this stays unread, and the server never gets it.
        if (vanishArmed_.exchange(false)) {
          for (Link& each : links_) blackHole(each);
          break;
        }
        const ssize_t n = ::recv(l.client, buffer, sizeof buffer, 0);
        if (n > 0) {
          {
            const std::string chunk(buffer, static_cast<size_t>(n));
            std::lock_guard<std::mutex> lock(armLock_);
            // Texts are looked for within one received chunk. This one is neither recorded nor
            // forwarded, and the break leaves the loop over the links.
            if (!stopPart_.empty() && chunk.find(stopPart_) != std::string::npos) {
              stopPart_.clear();
              stopNow = true;
              break;
            }
            if (!dropPart_.empty() && chunk.find(dropPart_) != std::string::npos) {
              dropPart_.clear();
              l.dropping = true;
              ++dropsTaken_;
            }
            if (!holdPart_.empty() && chunk.find(holdPart_) != std::string::npos) {
              holdPart_.clear();
              l.holdNextMs = holdMs_;
              ++holdsTaken_;
            }
            if (!shapePart_.empty() && chunk.find(shapePart_) != std::string::npos) {
              shapePart_.clear();
              l.shape = static_cast<int>(shape_);
            }
            if (!statusPart_.empty() && chunk.find(statusPart_) != std::string::npos) {
              statusPart_.clear();
              // Forwarded, the server handles the request and its whole answer is awaited before
              // the status replaces it; otherwise the server never sees the request and the status
              // is queued right away.
              if (statusForwarded_) {
                l.ownStatus = status_;
              } else {
                l.dropping = true;
                l.toClient.push_back({ownStatusAnswer(status_), nowMs() + delayMs_});
                l.endAfterSend = true;
                l.serverDone = true;
                l.clientDone = true;
              }
            }
          }
          {
            // Dropped requests are recorded too, and before forwarding, so the record is never
            // behind the server.
            std::lock_guard<std::mutex> lock(requestsLock_);
            requests_.append(buffer, static_cast<size_t>(n));
          }
          if (!l.dropping) sendAll(l.server, buffer, static_cast<size_t>(n));
        } else {
          l.clientDone = true;
          ::shutdown(l.server, SHUT_WR);
        }
      } else {
        const ssize_t n = ::recv(l.server, buffer, sizeof buffer, 0);
        if (n > 0 && l.ownStatus > 0) {
          l.shaping.append(buffer, static_cast<size_t>(n));
          // Used only to tell whether the server's answer is complete; the shaped text itself is
          // thrown away.
          if (!shapedAnswer(l.shaping, HttpAnswer::EmptyBody).empty()) {
            l.toClient.push_back({ownStatusAnswer(l.ownStatus), nowMs() + delayMs_});
            l.ownStatus = 0;
            l.endAfterSend = true;
            l.serverDone = true;
            l.clientDone = true;
          }
        } else if (n > 0 && l.shape >= 0) {
          l.shaping.append(buffer, static_cast<size_t>(n));
          std::string shaped = shapedAnswer(l.shaping, static_cast<HttpAnswer>(l.shape));
          if (!shaped.empty()) {
            if (static_cast<HttpAnswer>(l.shape) != HttpAnswer::None)
              l.toClient.push_back({std::move(shaped), nowMs() + delayMs_});
            l.shape = -1;
            // With both sides marked done the link is no longer polled, and it is shut once its
            // queue is empty. For None nothing was queued, so the client sees only the end.
            l.endAfterSend = true;
            l.serverDone = true;
            l.clientDone = true;
          }
        } else if (n > 0) {
          // Nothing overtakes bytes held before.
          long long due = nowMs() + delayMs_ + l.holdNextMs;
          // With a hold of 500 and no delay, a chunk read at 1000 is due at 1500; one read at 1100
          // is then also due at 1500, not 1100.
          if (!l.toClient.empty()) due = std::max(due, l.toClient.back().dueMs);
          l.holdNextMs = 0;
          l.toClient.push_back({std::string(buffer, static_cast<size_t>(n)), due});
        } else
          l.serverDone = true;
      }
    }
    if (stopNow) {
      // The closing is left to the top of the loop, the one place where links_ is emptied.
      serverState_ = 1;
      continue;
    }
    if (vanished_) continue;
    const long long now = nowMs();
    for (Link& l : links_) {
      while (!l.toClient.empty() && l.toClient.front().dueMs <= now) {
        sendAll(l.client, l.toClient.front().bytes.data(), l.toClient.front().bytes.size());
        l.toClient.erase(l.toClient.begin());
      }
      if (l.endAfterSend && l.toClient.empty()) {
        // The connection ends here, as a server's that broke off does.
        ::shutdown(l.client, SHUT_RDWR);
        ::shutdown(l.server, SHUT_RDWR);
        l.endAfterSend = false;
        l.clientShut = true;
      }
      // The server's end is passed on only after its queued bytes, so a delayed answer is not cut
      // short. The client may still send, since just the writing side is shut.
      if (l.serverDone && l.toClient.empty() && !l.clientShut) {
        ::shutdown(l.client, SHUT_WR);
        l.clientShut = true;
      }
    }
  }
}

}  // namespace rudo::test
