// A server that accepts the connection and never answers: every kind of
// request ends with the time-out message within the time set, and the
// connection is closed rather than reused out of step.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "access/bson/BSONObject.h"
#include "access/bson/MongoException.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "platform/net/AnswerTimeout.h"
#include "support/SilentPeer.h"

namespace {

// Scope guard for the program-wide answer time-out: the constructor sets the new value and the
// destructor puts the old one back, even when an assertion or exception leaves the scope early.
// Later tests therefore see the value that held before.
class AnswerTimeoutSetting {
 public:
  explicit AnswerTimeoutSetting(int ms) { setAnswerTimeoutMs(ms); }
  ~AnswerTimeoutSetting() { setAnswerTimeoutMs(before_); }

 private:
  // Member initializers run before the constructor's body, so this reads the time-out before the
  // new one is set.
  int before_ = answerTimeoutMs();
};

struct Request {
  const char* name;
  std::function<void(TMongo&)> run;
};

// Each entry has to wait for an answer. The cursor entry calls HasNext because Find alone sends
// nothing.
const Request kRequests[] = {
    {"command", [](TMongo& m) { m.getDB("x")->RunCommand(TBSONObject::NewFrom("ping", 1)); }},
    {"database list",
     [](TMongo& m) {
       std::vector<std::string> names;
       m.GetDatabaseNames(names);
     }},
    {"find one", [](TMongo& m) { m.getDB("x")->GetCollection("c")->FindOne(); }},
    {"cursor", [](TMongo& m) { m.getDB("x")->GetCollection("c")->Find()->HasNext(); }},
    {"count", [](TMongo& m) { m.getDB("x")->GetCollection("c")->Count(); }},
    {"login", [](TMongo& m) { m.getDB("x")->Authenticate("u", "p", "SCRAM-SHA-1"); }},
};

TEST(MongoAnswerTimeout, ASilentServerEndsEveryRequestWithTheTimeOutMessage) {
  rudo::test::SilentPeer silent;
  const std::string who =
      std::string("The MongoDB server \"127.0.0.1:").append(std::to_string(silent.port())) + "\"";
  // The program-wide time-out, and a connection's own one.
  struct Setting {
    int programMs, connectionMs;
    const char* within;
  };
  // A connection value of 0 means SetTimeouts is not called, so the program's 1000 ms apply. In
  // the second row the connection's 1500 ms win over 60000 ms, and the message rounds them up to 2
  // s.
  const Setting settings[] = {{1000, 0, "1 s."}, {60000, 1500, "2 s."}};
  for (const Setting& s : settings) {
    const AnswerTimeoutSetting program(s.programMs);
    for (const Request& r : kRequests) {
      SCOPED_TRACE(std::string(r.name) + " within " + s.within);
      TMongo mongo;
      if (s.connectionMs > 0) mongo.SetTimeouts(5000, s.connectionMs);
      mongo.Connect("127.0.0.1", silent.port());
      const auto start = std::chrono::steady_clock::now();
      try {
        r.run(mongo);
        ADD_FAILURE() << "the silent server answered";
      } catch (const EMongoException& e) {
        EXPECT_EQ(who + " did not answer within " + s.within, e.what());
      }
      // The bound lies between the two time-outs of the second row: a request that waited for the
      // program's 60 s instead of the connection's 1.5 s fails here.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
      // The connection is closed; the next request says why at once.
      try {
        // The repeat on the same connection must raise the connection failure, whose text still
        // carries the earlier time-out as its reason.
        r.run(mongo);
        ADD_FAILURE() << "the closed connection was used";
      } catch (const EMongoConnectionFailureException& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("did not answer within")) << e.what();
      }
    }
  }
  // Every round connects with a TMongo of its own: 2 settings times 6 requests make 12
  // connections.
  EXPECT_GE(silent.accepted(), 12);
}

TEST(MongoAnswerTimeout, TheMessageRoundsUpToWholeSeconds) {
  const std::pair<int, const char*> cases[] = {{1, "1 s."}, {999, "1 s."}, {1000, "1 s."}, {1001, "2 s."},
                                               {60000, "60 s."}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(std::string("X did not answer within ") + text, noAnswerText("X", ms));
}

}  // namespace
