#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

struct pollfd;

// A failure of a TCP connection: refused, unreachable, timed out, closed by
// the peer, or an operating-system error. The message names the address.
class ESocketError : public std::runtime_error {
 public:
  // Stopped: the owner's stop flag ended a wait (see watchStop).
  enum class Kind { Connect, Timeout, Closed, Io, Stopped };
  ESocketError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A small blocking TCP client socket with a connect time-out, an optional
// read time-out and TCP keep-alive, so a dead server is an error, never a
// hang. Not thread-safe: one owner at a time.
class TcpSocket {
 public:
  // Keep-alive of every connection: after idleSeconds without traffic the
  // system probes the peer every intervalSeconds, and a peer that has not
  // answered count probes (or has left sent data unacknowledged for as long)
  // ends the connection with an error. A live peer answers the probes, so a
  // server busy with long work keeps its connection however long it takes.
  struct KeepAlive {
    int idleSeconds = 30;
    int intervalSeconds = 10;
    int count = 3;
    // How long a silent peer is given in all: idle + interval * count.
    int deadAfterMs() const { return (idleSeconds + intervalSeconds * count) * 1000; }
  };
  // Process-wide settings, used by every connection made afterwards (each
  // at least 1).
  static void setKeepAlive(const KeepAlive& settings);
  static KeepAlive keepAlive();
  // Switches the keep-alive settings on for a connected socket made
  // elsewhere (a library's own socket). False when the system refused one.
  static bool applyKeepAlive(int fd);

  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;

  // Resolves host (name or address) and connects to the first address that
  // answers within timeoutMs. Closes any earlier connection first.
  void connect(const std::string& host, int port, int timeoutMs);
  void close();
  bool isConnected() const { return fd_ >= 0; }
  // Like isConnected, but also notices without waiting that the peer has
  // closed its side or the connection broke; such a socket is closed here.
  bool isOpen();

  // Whether bytes have arrived that nothing has read yet (or the peer has
  // closed its side): before a request of a protocol whose answers carry no
  // request id, such bytes are an answer to no request of this one.
  bool hasUnreadInput();

  // Time-out of every later read and write, in milliseconds (0 waits
  // forever). A time-out ends the connection: its answer may still come,
  // and must never be read as the answer to a later request.
  void setTimeout(int ms) { timeoutMs_ = ms; }
  int timeout() const { return timeoutMs_; }

  // Sends every byte or throws.
  void writeAll(const void* data, std::size_t size);
  void writeAll(const std::string& data) { writeAll(data.data(), data.size()); }

  // Reads at least one and at most size bytes; throws on time-out or when the
  // peer closed the connection.
  std::size_t readSome(void* data, std::size_t size);
  // Reads exactly size bytes or throws.
  void readExact(void* data, std::size_t size);
  std::string readExact(std::size_t size);
  // Reads up to and including the terminator (e.g. "\r\n") and returns the
  // line without it. Throws when maxLength bytes pass without a terminator.
  std::string readLine(const std::string& terminator = "\r\n", std::size_t maxLength = 1 << 20);

  // A flag another thread may set to end this socket's waits (connecting,
  // reading, writing): while it is set, a wait ends within a tenth of a
  // second, the connection is closed and ESocketError(Kind::Stopped) is
  // raised with kWaitStoppedText. Null (the default): waits watch nothing.
  void watchStop(const std::atomic<bool>* stop) { stop_ = stop; }

  const std::string& host() const { return host_; }
  int port() const { return port_; }

 private:
  void waitFor(short events, const char* what);
  // poll() of one descriptor, watching the stop flag; -2 when it was set.
  int pollWatching(pollfd& p, int timeoutMs) const;
  std::string where() const;
  std::string goneText(int err) const;

  int fd_ = -1;
  int timeoutMs_ = 30000;
  std::string host_;
  int port_ = 0;
  std::string buffer_;  // bytes read past the last line terminator
  const std::atomic<bool>* stop_ = nullptr;
};

// What a wait ended by its owner's stop flag raises.
inline constexpr const char* kWaitStoppedText = "Cancelled while waiting for the server's answer.";
