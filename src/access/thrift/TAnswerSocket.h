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
  TAnswerSocket(const std::string& host, int port) : TSocket(host, port), timeoutMs_(answerTimeoutMs()) {
    setRecvTimeout(timeoutMs_);
    setSendTimeout(timeoutMs_);
  }

  uint32_t read(uint8_t* buf, uint32_t len) override {
    using apache::thrift::transport::TTransportException;
    try {
      return TSocket::read(buf, len);
    } catch (const TTransportException& e) {
      if (e.getType() != TTransportException::TIMED_OUT) throw;
      const std::string who = "The server \"" + getHost() + ":" + std::to_string(getPort()) + "\"";
      close();
      throw TTransportException(TTransportException::TIMED_OUT, noAnswerText(who, timeoutMs_));
    }
  }

 private:
  int timeoutMs_;
};
