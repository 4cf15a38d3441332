/*
 * Runs the MongoDB connector against an open server and one that demands a login. Each test builds
 * a JSON description, changes some settings and passes its text to connectMongoDB. There are three
 * outcomes to tell apart: a client, a null pointer with a message for a refused login, and an
 * exception when the server cannot be reached or a needed setting is missing or bad. A client
 * alone does not prove a login, so the successful cases also try to read.
 */
#include <nlohmann/json.hpp>

#include "ConnectTestSupport.h"
#include "access/bson/BSONObject.h"
#include "access/bson/MongoException.h"
#include "access/mongo/CommandResult.h"
#include "access/connect/Connectors.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoDB.h"
#include "support/PeerEnv.h"

namespace {

using connect_test::CapturedDialogs;
using connect_test::expectFailure;
using rudo::test::peerPort;
using rudo::test::peerValue;
using json = nlohmann::ordered_json;

// The host has blanks around it and still has to work, while user and password are taken as they
// are. The database is "admin" unless a test replaces it.
json description(const std::string& peer) {
  return json{{"dbtype", "MongoDB"}, {"host", " 127.0.0.1 "}, {"port", peerPort(peer)}, {"database", "admin"},
              {"authdb", ""},        {"user", ""},             {"password", ""},         {"mechanism", "SCRAM-SHA-1"}};
}

// The login worked when a read that needs it succeeds.
bool canRead(TMongo& mongo, const std::string& database) {
  try {
    // A server may refuse the command by an exception or by a result that is not Ok; both count as
    // not readable.
    return mongo.getDB(database)->RunCommand(TBSONObject::NewFrom("count", "anything"))->Ok();
  } catch (const std::exception&) {
    return false;
  }
}

TEST(ConnectMongoDB, ConnectsAndAuthenticatesAgainstTheRightDatabase) {
  struct Case {
    const char* name;
    const char* peer;
    std::string user, password, database, authdb, mechanism;
    bool authenticated;
  };
  const std::string user = peerValue("mongo_auth", "user"), password = peerValue("mongo_auth", "password");
  const std::string user2 = peerValue("mongo_auth", "user2"), password2 = peerValue("mongo_auth", "password2");
  const std::string user3 = peerValue("mongo_auth", "user3"), password3 = peerValue("mongo_auth", "password3");
  // The cases with blanks prove nothing unless the stored password really has them, so the test
  // stops here if the environment supplies another one.
  ASSERT_EQ(password3, " pw ");
  // With an empty or blank "authdb" the login goes to the database itself: user2 lives in shop and
  // gets in without naming it. The last case still yields a client, because no login is tried
  // without a password, but the read on the closed server fails.
  const Case cases[] = {
      {"no credentials, open server", "mongo", "", "", "test", "", "SCRAM-SHA-1", true},
      {"authdb admin", "mongo_auth", user, password, "shop", "admin", "SCRAM-SHA-1", true},
      // A user name and password with blanks at their ends are that name and
      // that password.
      {"blanks kept, SCRAM-SHA-1", "mongo_auth", user3, password3, "shop", "", "SCRAM-SHA-1", true},
      {"blanks kept, MONGODB-CR", "mongo_auth", user3, password3, "shop", "", "MONGODB-CR", true},
      {"empty authdb: the database itself", "mongo_auth", user2, password2, "shop", "", "MONGODB-CR", true},
      {"authdb blank", "mongo_auth", user2, password2, "shop", "   ", "SCRAM-SHA-1", true},
      {"user without password: no login", "mongo_auth", user, "", "admin", "", "SCRAM-SHA-1", false},
  };
  for (const Case& c : cases) {
    json d = description(c.peer);
    d["user"] = c.user;
    d["password"] = c.password;
    d["database"] = c.database;
    d["authdb"] = c.authdb;
    d["mechanism"] = c.mechanism;
    CapturedDialogs dialogs;
    std::string error;
    std::unique_ptr<TMongo> mongo = connectMongoDB(d.dump(), true, &dialogs, &error);
    ASSERT_TRUE(mongo) << c.name << ": " << error;
    EXPECT_TRUE(dialogs.shown.empty()) << c.name;
    EXPECT_EQ(canRead(*mongo, c.database), c.authenticated) << c.name;
  }
  // "authdb" and "mechanism" may be missing.
  json d = description("mongo_auth");
  d.erase("authdb");
  d.erase("mechanism");
  d["user"] = user;
  d["password"] = password;
  EXPECT_TRUE(connectMongoDB(d.dump(), false));
}

TEST(ConnectMongoDB, RefusedLoginsGiveTheAuthenticationMessage) {
  const std::string user2 = peerValue("mongo_auth", "user2"), password2 = peerValue("mongo_auth", "password2");
  struct Case {
    std::string authdb, password, mechanism;
  };
  const Case cases[] = {
      {"", password2 + "x", "SCRAM-SHA-1"},
      {"", password2 + "x", "MONGODB-CR"},
      {"admin", password2, "SCRAM-SHA-1"},  // the user lives in shop, not in admin
  };
  for (const Case& c : cases) {
    json d = description("mongo_auth");
    // The message names "shop" without the blanks, so the database name is trimmed, unlike the
    // credentials.
    d["database"] = " shop ";
    d["authdb"] = c.authdb;
    d["user"] = user2;
    d["password"] = c.password;
    d["mechanism"] = c.mechanism;
    expectFailure("MongoDB authentication failed for the database shop",
                  [&](bool show, IConnectDialogs* dialogs, std::string* error) {
                    return connectMongoDB(d.dump(), show, dialogs, error) != nullptr;
                  });
  }
}

// The same credentials trimmed are another user's, or another password.
TEST(ConnectMongoDB, CredentialsAreNotTrimmed) {
  const std::string user = peerValue("mongo_auth", "user"), password = peerValue("mongo_auth", "password");
  const std::string user3 = peerValue("mongo_auth", "user3"), password3 = peerValue("mongo_auth", "password3");
  struct Case {
    std::string user, password, database;
  };
  // The first two rows leave out blanks that belong to the stored name or password. The last two
  // add blanks to a login that is otherwise valid: a connector that trimmed them would get in, and
  // the expected failure would not come.
  const Case cases[] = {
      {user3, "pw", "shop"},
      {"spaced", password3, "shop"},
      {" " + user + " ", password, "admin"},
      {user, " " + password, "admin"},
  };
  for (const Case& c : cases) {
    json d = description("mongo_auth");
    d["database"] = c.database;
    d["user"] = c.user;
    d["password"] = c.password;
    expectFailure("MongoDB authentication failed for the database " + c.database,
                  [&](bool show, IConnectDialogs* dialogs, std::string* error) {
                    return connectMongoDB(d.dump(), show, dialogs, error) != nullptr;
                  });
  }
}

TEST(ConnectMongoDB, AFailedConnectReachesTheCallerAndNoJsonGivesNothing) {
  json d = description("mongo");
  // Nothing listens on this port, so the connect itself fails. That is thrown even with dialogs
  // wanted, and no dialog is shown.
  d["port"] = connect_test::closedPort();
  CapturedDialogs dialogs;
  EXPECT_THROW(connectMongoDB(d.dump(), true, &dialogs), EMongoConnectionFailureException);
  // 70000 lies above 65535, the highest TCP port.
  d["port"] = 70000;
  EXPECT_THROW(connectMongoDB(d.dump(), true, &dialogs), std::exception);
  // The description is built anew so that the missing host is the only thing wrong with it.
  d = description("mongo");
  d.erase("host");
  EXPECT_THROW(connectMongoDB(d.dump(), true, &dialogs), std::exception);
  // The old text shows that the call clears the error: text that is no JSON, or JSON that is no
  // object, gives a null pointer with neither message nor exception.
  std::string error = "old";
  EXPECT_FALSE(connectMongoDB("not json", true, &dialogs, &error));
  EXPECT_FALSE(connectMongoDB("[1,2]", true, &dialogs, &error));
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(error, "");
}

}  // namespace
