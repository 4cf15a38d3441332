#pragma once

// Short keep-alive timings for the tests of dead peers (a silent peer is
// given idle + interval * count seconds), restored at the end of the scope.

#include "platform/net/TcpSocket.h"

namespace rudo::test {

struct ShortKeepAlive {
  explicit ShortKeepAlive(TcpSocket::KeepAlive timings = {1, 1, 1}) { TcpSocket::setKeepAlive(timings); }
  ~ShortKeepAlive() { TcpSocket::setKeepAlive(saved); }
  ShortKeepAlive(const ShortKeepAlive&) = delete;
  ShortKeepAlive& operator=(const ShortKeepAlive&) = delete;

  TcpSocket::KeepAlive saved = TcpSocket::keepAlive();
};

}  // namespace rudo::test
