#include <gtest/gtest.h>

#include "MongoTestSupport.h"
#include "access/bson/MongoException.h"

namespace {

using rudo::test::peerPort;
using rudo::test::peerValue;

// User, password and database may name values of the peer in braces
// ("{user}"), read when the test runs.
struct Login {
  const char* name;
  const char* peer;
  std::string user;
  std::string password;
  std::string db;
  const char* mechanism;
  int messages;  // sent by the login
};

std::string resolve(const char* peer, std::string text) {
  for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{')) {
    const size_t close = text.find('}', open);
    text.replace(open, close - open + 1, peerValue(peer, text.substr(open + 1, close - open - 1)));
  }
  return text;
}

class MongoLogin : public ::testing::TestWithParam<Login> {};

TEST_P(MongoLogin, Succeeds) {
  const Login& l = GetParam();
  TMongo mongo;
  mongo.Connect("127.0.0.1", peerPort(l.peer));
  const int before = mongo.Provider()->RequestId();
  EXPECT_TRUE(mongo.getDB(resolve(l.peer, l.db))
                  ->Authenticate(resolve(l.peer, l.user), resolve(l.peer, l.password), l.mechanism));
  EXPECT_EQ(before + l.messages, mongo.Provider()->RequestId());
}

const Login kLogins[] = {
    {"Scram", "mongo", "{user}", "{password}", "{authdb}", "SCRAM-SHA-1", 3},
    {"MongoCr", "mongo", "{user}", "{password}", "{authdb}", "MONGODB-CR", 2},
    // Any other spelling is the older mechanism.
    {"LowerCaseScramIsMongoCr", "mongo", "{user}", "{password}", "{authdb}", "scram-sha-1", 2},
    // "=" and "," are escaped on the way.
    {"ScramEscapes", "mongo", "{user2}", "{password2}", "{authdb2}", "SCRAM-SHA-1", 3},
    {"MongoCrWithSpecialCharacters", "mongo", "{user2}", "{password2}", "{authdb2}", "MONGODB-CR", 2},
};

INSTANTIATE_TEST_SUITE_P(Mechanisms, MongoLogin, ::testing::ValuesIn(kLogins),
                         [](const auto& info) { return std::string(info.param.name); });

class MongoLoginFailure : public ::testing::TestWithParam<Login> {};

// A refused login raises the refusal of the server's answer (not ok: the
// first member, "ok" 0, names it); the connection stays open.
TEST_P(MongoLoginFailure, RaisesTheServersRefusal) {
  const Login& l = GetParam();
  TMongo mongo;
  mongo.Connect("127.0.0.1", peerPort(l.peer));
  try {
    mongo.getDB(resolve(l.peer, l.db))
        ->Authenticate(resolve(l.peer, l.user), resolve(l.peer, l.password), l.mechanism);
    FAIL() << "the login was accepted";
  } catch (const ECommandFailure& e) {
    EXPECT_STREQ("command failed [0]\r\n", e.what());
    EXPECT_EQ(18, e.Code());  // AuthenticationFailed, not a malformed request
  }
  EXPECT_TRUE(mongo.getDB("admin")->RunCommand(TBSONObject::NewFrom("ping", 1))->Ok());
}

const Login kRefusedLogins[] = {
    {"ScramWrongPassword", "mongo", "{user}", "{password}x", "{authdb}", "SCRAM-SHA-1", 0},
    {"MongoCrWrongPassword", "mongo", "{user}", "{password}x", "{authdb}", "MONGODB-CR", 0},
    {"ScramWrongDatabase", "mongo", "{user}", "{password}", "test", "SCRAM-SHA-1", 0},
    {"MongoCrDoesNotTrim", "mongo", " {user}", "{password}", "{authdb}", "MONGODB-CR", 0},
    // Neither does SCRAM: blanks at the ends belong to the name and password.
    {"ScramDoesNotTrimTheName", "mongo", "  {user} ", "{password}", "{authdb}", "SCRAM-SHA-1", 0},
    {"ScramDoesNotTrimThePassword", "mongo", "{user}", " {password}  ", "{authdb}", "SCRAM-SHA-1", 0},
    // A first message longer than 57 bytes goes out as one Base64 line.
    {"ScramLongUnknownName", "mongo", std::string(80, 'u'), "{password}", "{authdb}", "SCRAM-SHA-1", 0},
};

INSTANTIATE_TEST_SUITE_P(Mechanisms, MongoLoginFailure, ::testing::ValuesIn(kRefusedLogins),
                         [](const auto& info) { return std::string(info.param.name); });

// On a server that wants a login, the login is what opens the database.
TEST(MongoAuthorization, TheLoginOpensTheDatabase) {
  TMongo mongo;
  mongo.Connect("127.0.0.1", peerPort("mongo_auth"));
  TMongoDB* shop = mongo.getDB(peerValue("mongo_auth", "authdb2"));
  ICommandResult refused = shop->RunCommand(TBSONObject::NewFrom("count", "orders"));
  EXPECT_FALSE(refused->Ok());
  EXPECT_EQ(13, refused->GetCode());
  EXPECT_EQ("Error Code: 13\rError Message: not authorized on shop to execute command { count: \"orders\" }",
            mongotest::errorText(refused));
  ICommandResult write = shop->GetCollection("orders")->Insert(TBSONObject::NewFrom("n", 1))->getLastError();
  EXPECT_EQ(13, write->GetCode());
  EXPECT_EQ("not authorized for insert on shop.orders", write->GetErrorMessage());
  std::vector<std::string> names;
  EXPECT_THROW(mongo.GetDatabaseNames(names), ECommandFailure);

  ASSERT_TRUE(shop->Authenticate(peerValue("mongo_auth", "user2"), peerValue("mongo_auth", "password2"),
                                 "SCRAM-SHA-1"));
  EXPECT_FALSE(
      shop->GetCollection("orders")->Insert(TBSONObject::NewFrom("n", 1))->getLastError()->HasError());
  EXPECT_EQ(1, shop->GetCollection("orders")->Count());
  // The user of "shop" has no rights elsewhere.
  EXPECT_EQ(13, mongo.getDB("elsewhere")->RunCommand(TBSONObject::NewFrom("count", "x"))->GetCode());

  shop->Logout();
  EXPECT_EQ(13, shop->RunCommand(TBSONObject::NewFrom("count", "orders"))->GetCode());

  TMongoDB* admin = mongo.getDB(peerValue("mongo_auth", "authdb"));
  ASSERT_TRUE(admin->Authenticate(peerValue("mongo_auth", "user"), peerValue("mongo_auth", "password"),
                                  "MONGODB-CR"));
  EXPECT_NO_THROW(mongo.GetDatabaseNames(names));
  EXPECT_EQ(1, shop->GetCollection("orders")->Count());
  mongo.dropDatabase("shop");
}

}  // namespace
