// In-memory Cassandra server for the tests, speaking the Thrift interface
// generated from the program's own IDL (framed transport, binary protocol).
//
//   rudo_peer_cassandra --port N [--release-version V] [--users FILE]
//
// --release-version decides the server generation (schema layout and the
// width of collection counts and lengths); --users names a file of
// "user:password" lines (blanks belong to the name and the password) and
// makes every call but login require a login.
//
// Test hooks: a batch mutation on a column family named "timeout_N" times out
// on the first N tries of each connection and is accepted afterwards. Right
// after it answers a count of the rows of a table named "grows_after_count"
// (columns k text primary key, v text), another client adds the row k = 'a0'
// to it.
//
// Test controls, sent by a test as a statement on any connection:
//   -- time out: <part>
//   -- time out after running: <part>
//   -- refuse: <part>
//   -- unavailable: <part>
// arm an answer for the next statement, on any connection, whose text or
// one of whose bound values holds <part> (each of the parts, when <part>
// joins several with " && "): the first form answers it with a server
// time-out (TimedOutException) without running it, the second runs it
// first (a write the server applied whose answer says it timed out); the
// last two refuse it without running it, with InvalidRequestException or
// UnavailableException (too few replicas alive). Each control is used
// once.

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CqlEngine.h"
#include "cassandra/Cassandra.h"

namespace cql = ::org::apache::cassandra;
using peer::Engine;
using peer::Invalid;

namespace {

// The armed answers (see the test controls above), shared by every
// connection.
struct TimeOuts {
  enum class Answer { TimeOut, TimeOutAfterRunning, Refuse, Unavailable };
  struct Armed {
    std::string part;
    Answer answer = Answer::TimeOut;
  };
  std::mutex lock;
  std::vector<Armed> armed;

  // Arms one when the statement is a control; false for any other statement.
  bool control(const std::string& statement) {
    static const std::pair<std::string, Answer> kControls[] = {
        {"-- time out: ", Answer::TimeOut},
        {"-- time out after running: ", Answer::TimeOutAfterRunning},
        {"-- refuse: ", Answer::Refuse},
        {"-- unavailable: ", Answer::Unavailable},
    };
    for (const auto& [head, answer] : kControls) {
      if (statement.rfind(head, 0) != 0) continue;
      std::lock_guard guard(lock);
      armed.push_back({statement.substr(head.size()), answer});
      return true;
    }
    return false;
  }
  // The control armed for this statement, taken away; nothing when none is.
  std::optional<Armed> take(const std::string& text, const std::vector<std::string>& values) {
    std::lock_guard guard(lock);
    const auto held = [&](const std::string& part) {
      bool holds = text.find(part) != std::string::npos;
      for (const std::string& v : values) holds = holds || v.find(part) != std::string::npos;
      return holds;
    };
    for (auto it = armed.begin(); it != armed.end(); ++it) {
      bool holds = true;
      for (size_t at = 0; holds && at <= it->part.size();) {
        const size_t end = std::min(it->part.find(" && ", at), it->part.size());
        holds = held(it->part.substr(at, end - at));
        at = end + 4;
      }
      if (!holds) continue;
      Armed taken = *it;
      armed.erase(it);
      return taken;
    }
    return std::nullopt;
  }
};

struct Config {
  std::shared_ptr<Engine> engine;
  std::map<std::string, std::string> users;  // empty: no login needed
  std::shared_ptr<TimeOuts> timeOuts = std::make_shared<TimeOuts>();
};

cql::InvalidRequestException invalid(const std::string& why) {
  cql::InvalidRequestException e;
  e.why = why;
  return e;
}

class Connection : public cql::CassandraIf {
 public:
  explicit Connection(const Config& config) : config_(config) {}

  void login(const cql::AuthenticationRequest& request) override {
    cql::AuthenticationException e;
    auto user = request.credentials.find("username");
    auto password = request.credentials.find("password");
    if (user == request.credentials.end()) {
      e.why = "Required key 'username' is missing";
      throw e;
    }
    if (password == request.credentials.end()) {
      e.why = "Required key 'password' is missing";
      throw e;
    }
    if (!config_.users.empty()) {
      auto it = config_.users.find(user->second);
      if (it == config_.users.end() || it->second != password->second) {
        e.why = "Username and/or password are incorrect";
        throw e;
      }
    }
    loggedIn_ = true;
  }

  void set_keyspace(const std::string& keyspace) override {
    guard([&] { config_.engine->setKeyspace(session_, keyspace); });
  }

  void batch_mutate(const std::map<std::string, std::map<std::string, std::vector<cql::Mutation>>>& mutations,
                    const cql::ConsistencyLevel::type) override {
    mutate(mutations);
  }

  void atomic_batch_mutate(
      const std::map<std::string, std::map<std::string, std::vector<cql::Mutation>>>& mutations,
      const cql::ConsistencyLevel::type) override {
    mutate(mutations);
  }

  void system_add_keyspace(std::string& version, const cql::KsDef& def) override {
    guard([&] { config_.engine->addKeyspace(def); });
    version = nextSchemaVersion();
  }

  void system_drop_keyspace(std::string& version, const std::string& keyspace) override {
    guard([&] { config_.engine->dropKeyspace(keyspace); });
    version = nextSchemaVersion();
  }

  void execute_cql3_query(cql::CqlResult& result, const std::string& query,
                          const cql::Compression::type compression,
                          const cql::ConsistencyLevel::type) override {
    checkCompression(compression);
    if (config_.timeOuts->control(query)) {
      result = cql::CqlResult();
      result.type = cql::CqlResultType::VOID;
      return;
    }
    timingOut(query, {}, [&] { result = config_.engine->execute(session_, query); });
    if (query.find("count(") != std::string::npos && query.find("grows_after_count") != std::string::npos) {
      peer::Session other = session_;
      guard([&] {
        config_.engine->execute(
            other, "insert into grows_after_count (k, v) values ('a0', 'added by another client')");
      });
    }
  }

  void prepare_cql3_query(cql::CqlPreparedResult& result, const std::string& query,
                          const cql::Compression::type compression) override {
    checkCompression(compression);
    guard([&] { result = config_.engine->prepare(session_, query); });
    prepared_[result.itemId] = query;
  }

  void execute_prepared_cql3_query(cql::CqlResult& result, const int32_t itemId,
                                   const std::vector<std::string>& values,
                                   const cql::ConsistencyLevel::type) override {
    const auto text = prepared_.find(itemId);
    timingOut(text == prepared_.end() ? std::string() : text->second, values,
              [&] { result = config_.engine->executePrepared(session_, itemId, values); });
  }

 private:
  template <class F>
  void guard(F&& f) {
    if (!config_.users.empty() && !loggedIn_) throw invalid("You have not logged in");
    try {
      f();
    } catch (const Invalid& e) {
      throw invalid(e.what());
    }
  }

  // Runs the statement, unless an answer armed for it says otherwise.
  template <class F>
  void timingOut(const std::string& text, const std::vector<std::string>& values, F&& run) {
    using Answer = TimeOuts::Answer;
    const auto armed = config_.timeOuts->take(text, values);
    if (!armed || armed->answer == Answer::TimeOutAfterRunning) guard(run);
    if (!armed) return;
    if (armed->answer == Answer::Refuse) throw invalid("Refused by the test control: " + armed->part);
    if (armed->answer == Answer::Unavailable) throw cql::UnavailableException();
    throw cql::TimedOutException();
  }

  void checkCompression(cql::Compression::type compression) {
    if (compression != cql::Compression::NONE) throw invalid("Only uncompressed queries are supported here");
  }

  void mutate(const std::map<std::string, std::map<std::string, std::vector<cql::Mutation>>>& mutations) {
    guard([&] {
      for (const auto& [key, families] : mutations)
        for (const auto& [family, list] : families)
          if (family.rfind("timeout_", 0) == 0) {
            const int failures = std::atoi(family.c_str() + 8);
            if (++timeoutTries_[family] <= failures) throw cql::TimedOutException();
            return;
          }
      config_.engine->batchMutate(session_, mutations);
    });
  }

  static std::string nextSchemaVersion() {
    static std::atomic<int> counter{0};
    const std::string n = std::to_string(++counter);
    return std::string("00000000-0000-1000-8000-").append(std::string(12 - n.size(), '0')) + n;
  }

  const Config& config_;
  peer::Session session_;
  bool loggedIn_ = false;
  std::map<std::string, int> timeoutTries_;
  std::map<int32_t, std::string> prepared_;  // the statements this connection prepared
};

class HandlerFactory : public cql::CassandraIfFactory {
 public:
  explicit HandlerFactory(Config config) : config_(std::move(config)) {}
  cql::CassandraIf* getHandler(const apache::thrift::TConnectionInfo&) override {
    return new Connection(config_);
  }
  void releaseHandler(cql::CassandraIf* handler) override { delete handler; }

 private:
  Config config_;
};

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string release = "3.11.4";
  std::string usersFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--port")
      port = std::atoi(argv[i + 1]);
    else if (arg == "--release-version")
      release = argv[i + 1];
    else if (arg == "--users")
      usersFile = argv[i + 1];
  }
  if (port <= 0) {
    std::cerr << "usage: " << argv[0] << " --port N [--release-version V] [--users FILE]\n";
    return 2;
  }
  Config config;
  config.engine = std::make_shared<Engine>(release);
  std::vector<std::string> userOrder;  // as the file lists them
  if (!usersFile.empty()) {
    std::ifstream in(usersFile);
    std::string line;
    while (std::getline(in, line)) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      config.users[line.substr(0, colon)] = line.substr(colon + 1);
      userOrder.push_back(line.substr(0, colon));
    }
    if (config.users.empty()) {
      std::cerr << "no users in " << usersFile << "\n";
      return 2;
    }
  }
  if (const char* env = std::getenv("RUDO_PEER_ENV")) {
    std::ofstream out(env, std::ios::app);
    out << "release_version=" << release << "\n";
    // The first user as user= and password=, the others as user2= ... .
    for (size_t i = 0; i < userOrder.size(); ++i) {
      const std::string n = i ? std::to_string(i + 1) : std::string();
      out << "user" << n << "=" << userOrder[i] << "\n";
      out << "password" << n << "=" << config.users[userOrder[i]] << "\n";
    }
  }

  using namespace apache::thrift;
  auto factory = std::make_shared<cql::CassandraProcessorFactory>(std::make_shared<HandlerFactory>(config));
  server::TThreadedServer server(factory, std::make_shared<transport::TServerSocket>("127.0.0.1", port),
                                 std::make_shared<transport::TFramedTransportFactory>(),
                                 std::make_shared<protocol::TBinaryProtocolFactory>());
  std::cout << "cassandra test server " << release << " on 127.0.0.1:" << port << std::endl;
  server.serve();
  return 0;
}
