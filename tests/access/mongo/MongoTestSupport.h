#pragma once

// Shared pieces of the MongoDB client tests: a client connected to the test
// server, with a database of its own per test that is dropped afterwards.

#include <gtest/gtest.h>

#include <string>

#include "access/bson/BSONObject.h"
#include "access/bson/BSONItem.h"
#include "access/mongo/CommandResult.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "support/PeerEnv.h"

namespace mongotest {

// A database name of the running test ("Suite_Name", at most 60 characters).
inline std::string testDbName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name.substr(0, 60);
}

class MongoPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mongo.SetTimeouts(5000, 20000);
    mongo.Connect("127.0.0.1", rudo::test::peerPort("mongo"));
    dbName = testDbName();
    db = mongo.getDB(dbName);
    mongo.dropDatabase(dbName);
  }
  void TearDown() override {
    try {
      mongo.dropDatabase(dbName);
    } catch (...) {
    }
  }

  // Messages sent so far on the connection.
  int sent() const { return mongo.Provider()->RequestId(); }

  TMongo mongo;
  std::string dbName;
  TMongoDB* db = nullptr;
};

// Drops every user and every user-defined role of the database: the server
// keeps them apart from its collections, so dropping the database leaves
// them behind.
inline void dropUsersAndRoles(TMongoDB& db) {
  const struct {
    const char* list;
    const char* answer;
    const char* name;
    const char* drop;
  } kinds[] = {{"usersInfo", "users", "user", "dropUser"}, {"rolesInfo", "roles", "role", "dropRole"}};
  for (const auto& kind : kinds) {
    ICommandResult answer = db.RunCommand(TBSONObject::NewFrom(kind.list, Variant(1)));
    const TBSONItem* list = answer ? answer->Find(kind.answer) : nullptr;
    IBSONObject entries = list ? list->GetAsBSONObject() : nullptr;
    for (int i = 0; entries && i < entries->Count(); ++i) {
      IBSONObject entry = entries->GetItem(i)->GetAsBSONObject();
      const TBSONItem* name = entry ? entry->Find(kind.name) : nullptr;
      if (name) db.RunCommand(TBSONObject::NewFrom(kind.drop, Variant(name->GetAsString())));
    }
  }
}

// The text the windows show for a server error.
inline std::string errorText(const ICommandResult& r) {
  return std::string("Error Code: ").append(std::to_string(r->GetCode())) + "\r" +
         "Error Message: " + r->GetErrorMessage();
}

}  // namespace mongotest
