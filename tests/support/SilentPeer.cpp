/*
 * Accepts loopback connections and swallows what arrives, without sending a byte back. The
 * constructor binds and listens before it starts the thread, so a client can connect as soon as
 * the object exists; from then on the thread alone handles the clients. The destructor wakes the
 * thread through a pipe and joins it before closing the descriptors it polls.
 */
#include "support/SilentPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace rudo::test {

SilentPeer::SilentPeer() {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) throw std::runtime_error("silent peer: no socket");
  const int on = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The port stays 0 here, so the system picks a free one, which getsockname then reports.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0)
    throw std::runtime_error("silent peer: cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  if (::pipe2(wakeFds_, O_CLOEXEC) != 0) throw std::runtime_error("silent peer: no pipe");
  thread_ = std::thread([this] { run(); });
}

SilentPeer::~SilentPeer() {
  const char c = 0;
  [[maybe_unused]] const ssize_t n = ::write(wakeFds_[1], &c, 1);
  thread_.join();
  for (int fd : {listen_, wakeFds_[0], wakeFds_[1]})
    if (fd >= 0) ::close(fd);
}

void SilentPeer::run() {
  // Entries 0 and 1 stay the pipe and the listener; clients start at index 2.
  std::vector<pollfd> fds{{wakeFds_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
  for (;;) {
    for (pollfd& p : fds) p.revents = 0;
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        fds.push_back({client, POLLIN, 0});
        ++accepted_;
      }
    }
    for (size_t i = 2; i < fds.size();) {
      if (fds[i].revents) {
        char buffer[4096];
        const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0) {  // the client left
          ::close(fds[i].fd);
          // Erasing moves the next client into slot i, so i must not advance.
          fds.erase(fds.begin() + static_cast<long>(i));
          continue;
        }
      }
      ++i;
    }
  }
  for (size_t i = 2; i < fds.size(); ++i) ::close(fds[i].fd);
}

}  // namespace rudo::test
