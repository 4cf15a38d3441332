#pragma once

// The Thrift socket of the Cassandra and HBase connections: a server that
// does not answer within the answer time-out (platform/net/AnswerTimeout.h)
// ends the call with "The server "host:port" did not answer within N s.",
// and the connection is closed: the late answer would otherwise be read as
// the answer to the next call.
//
// A window gives the socket a waiter: every step that would block (an answer
// not there yet, a large request, opening the connection again) then runs
// through it, so that the window's thread keeps handling events while the
// server is waited for, and the user can cancel. A cancelled call ends with
// kThriftCallCancelled and closes the connection (what the server did with
// the request is not known). With reconnection on, a connection that an
// error, a time-out or a Cancel closed opens again at the next call.

#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <functional>
#include <mutex>
#include <string>

// What a cancelled call raises (as a TTransportException of type INTERRUPTED).
inline constexpr const char* kThriftCallCancelled = "Cancelled while waiting for the server's answer.";

class TAnswerSocket : public apache::thrift::transport::TSocket {
 public:
  // Runs `call` (a blocking step) until it ends, and returns true; or false
  // when the user cancelled the wait, after `abort` has ended the step. A
  // waiter runs `call` itself where no wait can be shown (another thread).
  using TWaiter = std::function<bool(const std::function<void()>& call, const std::function<void()>& abort)>;

  // Connecting waits no longer than an answer does: a host that drops the
  // connection request (or a server whose queue of new connections is full)
  // would otherwise hold the caller for the system's own minutes.
  TAnswerSocket(const std::string& host, int port);

  uint32_t read(uint8_t* buf, uint32_t len) override;
  void write(const uint8_t* buf, uint32_t len) override;
  void open() override;
  void close() override;

  void setWaiter(TWaiter waiter) { waiter_ = std::move(waiter); }
  // Whether a connection closed after an error opens again at the next call
  // (off: later calls fail, naming the error).
  void setReconnect(bool on) { reconnect_ = on; }
  // Whether the connection was closed by an error, a time-out or a Cancel
  // (rather than never opened or closed by its owner).
  bool closedByError() const { return !closedBy_.empty() && !isOpen(); }
  // Whether the server ended the connection since the last call (its end
  // waits to be read): a request sent now would never be read by it. The
  // connection is then closed as by an error, naming the server's end.
  bool endedByServer();

 private:
  uint32_t readHere(uint8_t* buf, uint32_t len);
  // Runs a blocking step through the waiter (or here, without one); a
  // cancelled step closes the connection and raises kThriftCallCancelled.
  void waitFor(const std::function<void()>& step, bool cuttable);
  // Ends a blocked read or write at once (from the waiting thread).
  void cut();
  // Whether the socket can be read (or written) without waiting.
  bool ready(bool forWriting, uint32_t len) const;
  // A later call on a connection that a time-out ended names that cause
  // (rather than the bare "not open").
  void failIfClosedByTimeOut();
  // "host:port", quoted as the messages name the server.
  std::string where() const;

  int timeoutMs_;
  std::string closedBy_;
  TWaiter waiter_;
  bool reconnect_ = false;
  std::mutex cutLock_;  // the descriptor between close() and cut()
};
