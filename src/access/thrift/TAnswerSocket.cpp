#include "access/thrift/TAnswerSocket.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/net/AnswerTimeout.h"

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

namespace {

// A request this large may fill the system's send buffer and wait for the
// server to read it: it is written through the waiter.
constexpr uint32_t kDirectWriteBytes = 16 * 1024;

}  // namespace

TAnswerSocket::TAnswerSocket(const std::string& host, int port) : TSocket(host, port), timeoutMs_(answerTimeoutMs()) {
  setConnTimeout(timeoutMs_);
  setRecvTimeout(timeoutMs_);
  setSendTimeout(timeoutMs_);
}

uint32_t TAnswerSocket::read(uint8_t* buf, uint32_t len) {
  failIfClosedByTimeOut();
  if (!waiter_ || ready(false, len)) return readHere(buf, len);
  uint32_t got = 0;
  waitFor([&] { got = readHere(buf, len); }, true);
  return got;
}

uint32_t TAnswerSocket::readHere(uint8_t* buf, uint32_t len) {
  try {
    const uint32_t got = TSocket::read(buf, len);
    if (got == 0 && len > 0) {
      // The server ended the connection (in the middle of an answer, or
      // before it): said as such, rather than "No more data to read.".
      const std::string server = std::string("The server ").append(where());
      close();
      closedBy_ = server + " closed the connection.";
      throw TTransportException(TTransportException::END_OF_FILE, closedBy_);
    }
    return got;
  } catch (const TTransportException& e) {
    if (!closedBy_.empty() && !isOpen()) throw;  // said above
    if (e.getType() != TTransportException::TIMED_OUT) {
      // A broken connection that can open again is not used again.
      if (reconnect_) {
        close();
        closedBy_ = e.what();
      }
      throw;
    }
    const std::string who = std::string("The server ").append(where());
    close();
    closedBy_ = noAnswerText(who, timeoutMs_);
    throw TTransportException(TTransportException::TIMED_OUT, closedBy_);
  }
}

void TAnswerSocket::write(const uint8_t* buf, uint32_t len) {
  // A call starts with its request: a connection that an error ended opens
  // again first (the request is then sent on the new one).
  if (reconnect_ && closedByError()) open();
  failIfClosedByTimeOut();
  auto writeHere = [&] {
    try {
      TSocket::write(buf, len);
    } catch (const TTransportException& e) {
      if (reconnect_) {
        close();
        closedBy_ = e.what();
      }
      throw;
    }
  };
  if (!waiter_ || ready(true, len))
    writeHere();
  else
    waitFor(writeHere, true);
}

bool TAnswerSocket::endedByServer() {
  if (!isOpen()) return false;
  char byte = 0;
  const ssize_t got = ::recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) return false;
  const std::string server = std::string("The server ").append(where());
  close();
  closedBy_ = server + " closed the connection.";
  return true;
}

void TAnswerSocket::open() {
  closedBy_.clear();
  try {
    if (waiter_)
      waitFor([this] { TSocket::open(); }, false);
    else
      TSocket::open();
  } catch (const TTransportException& e) {
    // With reconnection on, the next call tries again.
    if (reconnect_ && closedBy_.empty()) closedBy_ = e.what();
    throw;
  }
}

void TAnswerSocket::close() {
  const std::lock_guard<std::mutex> lock(cutLock_);
  TSocket::close();
}

void TAnswerSocket::waitFor(const std::function<void()>& step, bool cuttable) {
  // Opening is not cut: the wait lasts until it has ended (within the
  // connect time-out).
  if (waiter_(step, [this, cuttable] {
        if (cuttable) cut();
      }))
    return;
  // Cancelled: what the server made of the request is not known, and its
  // late answer must never be read as the next call's.
  close();
  closedBy_ = kThriftCallCancelled;
  throw TTransportException(TTransportException::INTERRUPTED, kThriftCallCancelled);
}

void TAnswerSocket::cut() {
  const std::lock_guard<std::mutex> lock(cutLock_);
  if (socket_ != THRIFT_INVALID_SOCKET) ::shutdown(socket_, SHUT_RDWR);
}

bool TAnswerSocket::ready(bool forWriting, uint32_t len) const {
  if (socket_ == THRIFT_INVALID_SOCKET) return true;  // the socket says why
  if (forWriting && len > kDirectWriteBytes) return false;
  pollfd p{socket_, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  return ::poll(&p, 1, 0) > 0;
}

void TAnswerSocket::failIfClosedByTimeOut() {
  if (closedBy_.empty() || isOpen()) return;
  throw TTransportException(TTransportException::NOT_OPEN, std::string("The connection to ").append(where()) +
                                                               " was closed after an earlier error: " + closedBy_);
}

std::string TAnswerSocket::where() const {
  return std::string("\"").append(getHost()).append(":").append(std::to_string(getPort())).append("\"");
}
