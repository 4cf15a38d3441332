/*
 * Launches a server program as a child process, connects a Thrift client to it and loads a table
 * of predictable contents for benchmarks to read. The usual entry is startFilled, which calls
 * start and then fill. Both fill and createTable go through the client that start sets up, so they
 * need a successful start first. The child lives as long as the Server object, whose destructor
 * closes the connection and ends the process.
 */
#pragma once

// The HBase test server of the HBase benchmarks: started on a free
// 127.0.0.1 port, with a client over a framed transport, and filled with
// kRows rows of 3 families ("f0" to "f2") with 5 qualifiers each.

#include <hbase/Hbase.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchNet.h"

namespace hbasebench {

namespace hb = apache::hadoop::hbase::thrift;
using namespace apache::thrift;

inline constexpr const char* kTable = "bench";
inline constexpr int kRows = 10000;

using benchnet::freePort;

// Cannot be copied or moved, because of the unique_ptr and the declared destructor, so one object
// alone stops the child.
struct Server {
  pid_t pid = 0;
  int port = 0;
  std::shared_ptr<transport::TTransport> transport;
  std::unique_ptr<hb::HbaseClient> api;

  bool start(const std::string& peer) {
    port = freePort();
    const std::string portText = std::to_string(port);
    char* args[] = {const_cast<char*>(peer.c_str()), const_cast<char*>("--port"), const_cast<char*>(portText.c_str()),
                    nullptr};
    // posix_spawn does not search PATH, so the peer must be given as a path.
    if (posix_spawn(&pid, peer.c_str(), nullptr, nullptr, args, environ) != 0) return false;
    // The child needs time to listen, so failed connections are retried with a fresh transport:
    // 100 tries with 50 ms pauses, about 5 seconds of waiting.
    for (int i = 0; i < 100; ++i) {
      try {
        transport = std::make_shared<transport::TFramedTransport>(
            std::make_shared<transport::TSocket>("127.0.0.1", port));
        transport->open();
        api = std::make_unique<hb::HbaseClient>(std::make_shared<protocol::TBinaryProtocol>(transport));
        return true;
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return false;
  }
  void createTable(const std::string& name) {
    std::vector<hb::ColumnDescriptor> families(3);
    for (int f = 0; f < 3; ++f) families[static_cast<size_t>(f)].name = std::string("f").append(std::to_string(f)).append(":");
    api->createTable(name, families);
  }
  void fill() {
    createTable(kTable);
    for (int r = 0; r < kRows; ++r) {
      std::vector<hb::Mutation> ms;
      for (int f = 0; f < 3; ++f)
        for (int q = 0; q < 5; ++q) {
          hb::Mutation m;
          m.column = std::string("f").append(std::to_string(f)).append(":q").append(std::to_string(q));
          m.value = std::string("value ").append(std::to_string(r)).append("/").append(std::to_string(f))
                        .append("/").append(std::to_string(q));
          ms.push_back(std::move(m));
        }
      char key[16];
      // Zero padding makes the byte order of the keys match the row numbers: row 42 becomes
      // "row000042", before "row000100".
      std::snprintf(key, sizeof key, "row%06d", r);
      api->mutateRow(kTable, key, ms, {});
    }
  }
  // Starts the server named by "--peer <path>" (else `peer`) and fills it;
  // the other arguments go to `rest`. False (with a message) when the
  // server does not start.
  bool startFilled(int argc, char** argv, const std::string& peer, std::vector<char*>& rest) {
    std::string path = peer;
    for (int i = 0; i < argc; ++i) {
      // A "--peer" with nothing after it stays in `rest`, as does argv[0]; when repeated, the last
      // path wins.
      if (std::string(argv[i]) == "--peer" && i + 1 < argc) {
        path = argv[++i];
        continue;
      }
      rest.push_back(argv[i]);
    }
    if (!start(path)) {
      std::fprintf(stderr, "cannot start the HBase test server %s\n", path.c_str());
      return false;
    }
    fill();
    return true;
  }
  ~Server() {
    if (transport && transport->isOpen()) transport->close();
    // The guard matters because kill with pid 0 would signal this process's whole group.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace hbasebench
