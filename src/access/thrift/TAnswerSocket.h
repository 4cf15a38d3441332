#pragma once

// The Thrift socket of the Cassandra and HBase connections: a server that
// does not answer within the answer time-out (platform/net/AnswerTimeout.h)
// ends the call with "The server "host:port" did not answer within N s.",
// and the connection is closed: the late answer would otherwise be read as
// the answer to the next call.

#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <string>

#include "platform/net/AnswerTimeout.h"

class TAnswerSocket : public apache::thrift::transport::TSocket {
 public:
  // Connecting waits no longer than an answer does: a host that drops the
  // connection request (or a server whose queue of new connections is full)
  // would otherwise hold the caller for the system's own minutes.
  TAnswerSocket(const std::string& host, int port) : TSocket(host, port), timeoutMs_(answerTimeoutMs()) {
    setConnTimeout(timeoutMs_);
    setRecvTimeout(timeoutMs_);
    setSendTimeout(timeoutMs_);
  }

  uint32_t read(uint8_t* buf, uint32_t len) override {
    using apache::thrift::transport::TTransportException;
    failIfClosedByTimeOut();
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
      if (e.getType() != TTransportException::TIMED_OUT) throw;
      const std::string who = std::string("The server ").append(where());
      close();
      closedBy_ = noAnswerText(who, timeoutMs_);
      throw TTransportException(TTransportException::TIMED_OUT, closedBy_);
    }
  }

  void write(const uint8_t* buf, uint32_t len) override {
    failIfClosedByTimeOut();
    TSocket::write(buf, len);
  }

  void open() override {
    closedBy_.clear();
    TSocket::open();
  }

 private:
  // A later call on a connection that a time-out ended names that cause
  // (rather than the bare "not open").
  void failIfClosedByTimeOut() const {
    using apache::thrift::transport::TTransportException;
    if (closedBy_.empty() || isOpen()) return;
    throw TTransportException(TTransportException::NOT_OPEN,
                              std::string("The connection to ").append(where()) +
                                  " was closed after an earlier error: " + closedBy_);
  }

  // "host:port", quoted as the messages name the server.
  std::string where() const {
    return std::string("\"").append(getHost()).append(":").append(std::to_string(getPort())).append("\"");
  }

  int timeoutMs_;
  std::string closedBy_;
};
