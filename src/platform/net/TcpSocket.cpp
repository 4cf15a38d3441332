/*
 * Runs a TCP client connection on a non-blocking descriptor and makes it behave like a blocking
 * one. Reads and writes try recv or send first, and only when those would block does waitFor poll
 * the descriptor, which is where the time-out and the stop flag take effect. readLine may receive
 * more than it returns; the surplus stays in buffer_, which readSome empties before it receives
 * again. A failed read, write or wait closes the socket before it throws, so no later request
 * meets the rest of an old answer.
 */
#include "platform/net/TcpSocket.h"

#include "platform/net/AnswerTimeout.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::string errnoText(int err) { return std::strerror(err); }

// Atomic, since a connection made on one thread may read the settings while another stores new
// ones.
std::atomic<int> keepIdle{TcpSocket::KeepAlive{}.idleSeconds};
std::atomic<int> keepInterval{TcpSocket::KeepAlive{}.intervalSeconds};
std::atomic<int> keepCount{TcpSocket::KeepAlive{}.count};

// A connection the system ended because the peer stopped answering.
bool peerGone(int err) { return err == ETIMEDOUT || err == EHOSTUNREACH || err == ENETUNREACH; }

}  // namespace

void TcpSocket::setKeepAlive(const KeepAlive& settings) {
  keepIdle = std::max(1, settings.idleSeconds);
  keepInterval = std::max(1, settings.intervalSeconds);
  keepCount = std::max(1, settings.count);
}

TcpSocket::KeepAlive TcpSocket::keepAlive() { return KeepAlive{keepIdle, keepInterval, keepCount}; }

bool TcpSocket::applyKeepAlive(int fd) {
  const KeepAlive k = keepAlive();
  const int on = 1;
  // Data left unacknowledged stops the probes; the user time-out then ends
  // the connection after the same time a silent idle peer is given.
  const unsigned userTimeout = static_cast<unsigned>(k.deadAfterMs());
  // Each call stands to the left of "&& ok", so every option is tried even after one was refused,
  // and one refusal is enough to return false.
  bool ok = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
  ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k.idleSeconds, sizeof k.idleSeconds) == 0 && ok;
  ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &k.intervalSeconds, sizeof k.intervalSeconds) == 0 && ok;
  ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &k.count, sizeof k.count) == 0 && ok;
  // In milliseconds, unlike the options above: the defaults give (30 + 10 * 3) * 1000 = 60000.
  ok = ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout) == 0 && ok;
  return ok;
}

TcpSocket::~TcpSocket() { close(); }

// The member defaults make this a closed socket first, so the assignment finds nothing to close.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept { *this = std::move(other); }

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    // Overwriting fd_ without this would leak the descriptor held so far.
    close();
    fd_ = other.fd_;
    timeoutMs_ = other.timeoutMs_;
    stop_ = other.stop_;
    host_ = std::move(other.host_);
    port_ = other.port_;
    buffer_ = std::move(other.buffer_);
    // Ownership has moved: the other object's destructor must not close the descriptor.
    other.fd_ = -1;
  }
  return *this;
}

std::string TcpSocket::where() const { return host_ + ":" + std::to_string(port_); }

std::string TcpSocket::goneText(int err) const {
  return "The connection to " + where() + " was lost: the server stopped answering (" + errnoText(err) + ")";
}

// A second call changes nothing. host_ and port_ stay, because messages built after closing still
// name the server through where().
void TcpSocket::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  buffer_.clear();
}

bool TcpSocket::isOpen() {
  if (fd_ < 0) return false;
  // Bytes already received can still be read, whatever the peer has done since.
  if (!buffer_.empty()) return true;
  pollfd p{fd_, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  // No event at all is how a healthy idle connection looks.
  if (n <= 0) return n == 0;
  if (p.revents & (POLLERR | POLLNVAL)) {
    close();
    return false;
  }
  // Readable means either data or the peer's end of the connection. Peeking at one byte tells them
  // apart and leaves the byte for the next read.
  char c;
  ssize_t got;
  do {
    got = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) return true;
  close();
  return false;
}

// Unlike isOpen, this never closes the socket. When nothing is waiting recv fails with EAGAIN,
// which gives false.
bool TcpSocket::hasUnreadInput() {
  if (fd_ < 0) return false;
  if (!buffer_.empty()) return true;
  char c;
  ssize_t got;
  do {
    got = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  // Bytes waiting, or the peer's end of the connection (which is input too).
  return got >= 0;
}

void TcpSocket::connect(const std::string& host, int port, int timeoutMs) {
  close();
  host_ = host;
  port_ = port;
  if (port <= 0 || port > 65535) {
    throw ESocketError(ESocketError::Kind::Connect, "Invalid port " + std::to_string(port) + " for " + host);
  }
  addrinfo hints{};
  // Accepts IPv4 and IPv6 addresses; the loop below tries them in the resolver's order.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    throw ESocketError(ESocketError::Kind::Connect,
                       "Cannot resolve host " + host + ": " + gai_strerror(rc));
  }
  std::string lastError = "no address";
  ESocketError::Kind lastKind = ESocketError::Kind::Connect;
  // Each address gets the full time-out: with 5000 ms, a host with two silent addresses takes
  // about 10 s to fail. The error raised in the end describes the last failure.
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastError = errnoText(errno);
      continue;
    }
    // The descriptor stays non-blocking for good: reads and writes rely on EAGAIN to reach
    // waitFor, without which neither time-out nor stop flag would work.
    int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      const int n = pollWatching(p, timeoutMs);
      if (n == -2) {
        ::close(fd);
        ::freeaddrinfo(list);
        // A stop gives up the remaining addresses too, so the list is freed before the throw.
        throw ESocketError(ESocketError::Kind::Stopped, kWaitStoppedText);
      }
      if (n == 0) {
        ::close(fd);
        lastError = "connection timed out after " + std::to_string(timeoutMs) + " ms";
        lastKind = ESocketError::Kind::Timeout;
        continue;
      }
      // The end of the wait only says that the attempt is over. SO_ERROR tells how it ended, and
      // its code goes into errno for the failure branch shared with an immediate refusal.
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      rc = err == 0 ? 0 : -1;
      if (err != 0) errno = err;
    }
    if (rc != 0) {
      lastError = errnoText(errno);
      lastKind = ESocketError::Kind::Connect;
      ::close(fd);
      continue;
    }
    // Sends small requests at once instead of holding them back to be joined with later data.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The result is ignored: a system that refuses an option still gets a usable connection.
    applyKeepAlive(fd);
    fd_ = fd;
    break;
  }
  ::freeaddrinfo(list);
  if (fd_ < 0) {
    throw ESocketError(lastKind, "Cannot connect to " + where() + ": " + lastError);
  }
}

// Returns what poll returned (0 for a time-out, negative for an error), or -2 for a stop.
int TcpSocket::pollWatching(pollfd& p, int timeoutMs) const {
  // Without a stop flag one poll waits it all; with one, slices of a tenth
  // of a second look at the flag in between.
  constexpr int kSliceMs = 100;
  // Zero or less becomes -1, with which poll waits without limit.
  int left = timeoutMs > 0 ? timeoutMs : -1;
  for (;;) {
    if (stop_ && stop_->load()) return -2;
    // With a stop flag, 250 ms is waited as 100, 100 and 50.
    const int slice = !stop_ ? left : left < 0 ? kSliceMs : std::min(left, kSliceMs);
    int n;
    do {
      n = ::poll(&p, 1, slice);
    } while (n < 0 && errno == EINTR);
    // Silence is a time-out only after the last slice. Without a limit left stays -1 and no slice
    // equals it, so only an event, an error or the stop flag ends the loop.
    if (n != 0 || slice == left) return n;
    if (left > 0) left -= slice;
  }
}

// Called once send or recv would block. Returning means only that it is worth trying again: poll
// also wakes for a broken connection, and the caller's next send or recv then reports the real
// error.
void TcpSocket::waitFor(short events, const char* what) {
  pollfd p{fd_, events, 0};
  const int n = pollWatching(p, timeoutMs_);
  if (n == -2) {
    close();
    throw ESocketError(ESocketError::Kind::Stopped, kWaitStoppedText);
  }
  if (n == 0) {
    // The answer may still come: left open, the connection would hand it
    // to the next request as that one's answer. A time-out ends it.
    // A server that sends no answer is named as every other client names it.
    const std::string message =
        events == POLLIN ? noAnswerText("The server \"" + where() + "\"", timeoutMs_)
                         : std::string("Timed out ") + what + " " + where() + " after " +
                               std::to_string(timeoutMs_) + " ms";
    close();
    throw ESocketError(ESocketError::Kind::Timeout, message);
  }
  if (n < 0) {
    const std::string message = std::string("Socket error ") + what + " " + where();
    close();
    throw ESocketError(ESocketError::Kind::Io, message);
  }
}

void TcpSocket::writeAll(const void* data, std::size_t size) {
  if (fd_ < 0) throw ESocketError(ESocketError::Kind::Closed, "Not connected to " + where());
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the process.
    ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitFor(POLLOUT, "writing to");
        continue;
      }
      // Saved first, as closing may change errno.
      int err = errno;
      close();
      if (peerGone(err)) throw ESocketError(ESocketError::Kind::Timeout, goneText(err));
      throw ESocketError(ESocketError::Kind::Io, "Cannot write to " + where() + ": " + errnoText(err));
    }
    // send may take only part of the data. The time-out covers each wait, not the whole transfer.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::size_t TcpSocket::readSome(void* data, std::size_t size) {
  // Settled here so that a 0 from recv below can only mean the peer's end.
  if (size == 0) return 0;
  // Returns what is buffered without waiting for more, even when size asks for more.
  if (!buffer_.empty()) {
    std::size_t n = std::min(size, buffer_.size());
    std::memcpy(data, buffer_.data(), n);
    buffer_.erase(0, n);
    return n;
  }
  if (fd_ < 0) throw ESocketError(ESocketError::Kind::Closed, "Not connected to " + where());
  for (;;) {
    ssize_t n = ::recv(fd_, data, size, 0);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) {
      close();
      throw ESocketError(ESocketError::Kind::Closed, "The server \"" + where() + "\" closed the connection.");
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitFor(POLLIN, "reading from");
      continue;
    }
    int err = errno;
    close();
    if (peerGone(err)) throw ESocketError(ESocketError::Kind::Timeout, goneText(err));
    throw ESocketError(ESocketError::Kind::Io, "Cannot read from " + where() + ": " + errnoText(err));
  }
}

void TcpSocket::readExact(void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    // May bring fewer bytes than asked, and each round has its own time-out.
    std::size_t n = readSome(p, size);
    p += n;
    size -= n;
  }
}

std::string TcpSocket::readExact(std::size_t size) {
  std::string s(size, '\0');
  readExact(s.data(), size);
  return s;
}

std::string TcpSocket::readLine(const std::string& terminator, std::size_t maxLength) {
  std::size_t searchFrom = 0;
  for (;;) {
    std::size_t pos = buffer_.find(terminator, searchFrom);
    if (pos != std::string::npos) {
      std::string line = buffer_.substr(0, pos);
      buffer_.erase(0, pos + terminator.size());
      return line;
    }
    // Tested only after the search, so a complete line already in the buffer is returned even if
    // it is longer.
    if (buffer_.size() > maxLength) {
      // The rest of that answer would be read as the next one's.
      const std::string message = "Line too long from " + where();
      close();
      throw ESocketError(ESocketError::Kind::Io, message);
    }
    // Goes back far enough to find a terminator split between two reads: with "\r\n" and 10 bytes
    // buffered the search resumes at 10 - 2 + 1 = 9, the last byte, which may be the "\r".
    searchFrom = buffer_.size() >= terminator.size() ? buffer_.size() - terminator.size() + 1 : 0;
    char chunk[4096];
    // Moved aside because readSome would otherwise hand back these same bytes instead of receiving
    // new ones.
    std::string saved = std::move(buffer_);
    buffer_.clear();
    std::size_t n;
    try {
      n = readSome(chunk, sizeof chunk);
    } catch (...) {
      // After a failure that closed the connection the partial line is dropped with it.
      if (fd_ >= 0) buffer_ = std::move(saved);
      throw;
    }
    buffer_ = std::move(saved);
    buffer_.append(chunk, n);
  }
}
