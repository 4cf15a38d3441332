/*
 * Listens on a loopback port and serves the first connection from a background thread. The
 * constructor binds and starts the thread; run() cuts the stream into messages by their length
 * prefix, records them and sends what the script returns. The free functions build reply bytes for
 * scripts to return or to damage. The mutex guards the recorded requests and the connection's
 * descriptor, which the destructor needs to wake the thread before joining it.
 */
#pragma once

// A one-connection TCP server on 127.0.0.1 for the cases no real server
// produces: broken replies. Each request (one wire message) goes to the
// script, whose answer bytes are sent back as they are; an answer ending in
// kClose is sent and then the connection is closed; kSilence sends nothing.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mongotest {

inline const std::string kClose = "\x01close";
inline const std::string kSilence = "\x01silence";

inline int32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  // Going through uint8_t keeps bytes of 0x80 and above from sign-extending; 10 00 00 00 reads as
  // 16. The caller must make sure that four bytes exist at this offset.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

inline void put32(std::string& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}

inline void put64(std::string& b, int64_t v) {
  for (int i = 0; i < 8; ++i) b += static_cast<char>(static_cast<uint64_t>(v) >> (8 * i));
}

// {"ok": 1.0} in BSON.
inline std::string okDocument() {
  std::string d;
  // The total counts itself: 4 length bytes, 1 type byte, 3 for the name with its NUL, 8 for the
  // double and 1 terminator make 17.
  put32(d, 17);
  d += '\x01';
  d += std::string("ok\0", 3);
  double one = 1.0;
  char raw[8];
  std::memcpy(raw, &one, 8);
  d.append(raw, 8);
  d += '\0';
  return d;
}

// An OP_REPLY; numberReturned defaults to the count of documents.
inline std::string reply(int32_t responseTo, const std::vector<std::string>& docs, int32_t flags = 0,
                         int64_t cursorId = 0, int32_t numberReturned = -1) {
  std::string body;
  for (const auto& d : docs) body += d;
  std::string m;
  // 36 is the 16-byte header plus 20 bytes of flags, cursor id, starting position and count.
  put32(m, static_cast<int32_t>(36 + body.size()));
  put32(m, 777);
  put32(m, responseTo);
  put32(m, 1);
  put32(m, flags);
  put64(m, cursorId);
  put32(m, 0);
  put32(m, numberReturned < 0 ? static_cast<int32_t>(docs.size()) : numberReturned);
  return m + body;
}

class ScriptedServer {
 public:
  using Script = std::function<std::string(const std::string& request)>;

  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the system pick a free one, which getsockname reads back below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }

  ~ScriptedServer() {
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    {
      // run() closes and clears conn_ under this lock, so the descriptor cannot be closed between
      // the test and the shutdown.
      std::lock_guard<std::mutex> lock(mutex_);
      if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
    }
    thread_.join();
  }

  int port() const { return port_; }

  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  bool readAll(int fd, char* p, size_t n) {
    while (n > 0) {
      ssize_t r = ::recv(fd, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }

  void run() {
    int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      conn_ = fd;
    }
    for (;;) {
      std::string head(4, '\0');
      if (!readAll(fd, head.data(), 4)) break;
      const int32_t len = le32(head, 0);
      // The length includes the 16-byte header, so a smaller one is no message; this also keeps
      // the subtraction below from wrapping.
      if (len < 16) break;
      std::string msg = head + std::string(static_cast<size_t>(len) - 4, '\0');
      if (!readAll(fd, msg.data() + 4, static_cast<size_t>(len) - 4)) break;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(msg);
      }
      // The script runs without the lock, so it may call requests() itself.
      std::string answer = script_(msg);
      if (answer == kSilence) continue;
      const bool close = answer.size() >= kClose.size() &&
                         answer.compare(answer.size() - kClose.size(), kClose.size(), kClose) == 0;
      if (close) answer.resize(answer.size() - kClose.size());
      if (!answer.empty()) ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      if (close) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ::close(fd);
    conn_ = -1;
  }

  Script script_;
  int listen_ = -1;
  int conn_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace mongotest
