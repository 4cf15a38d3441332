#pragma once

// Shared pieces of the MongoDB client tests: a client connected to the test
// server, with a database of its own per test that is dropped afterwards.

#include <gtest/gtest.h>

#include <string>

#include "access/bson/BSONObject.h"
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

// The text the windows show for a server error.
inline std::string errorText(const ICommandResult& r) {
  return "Error Code: " + std::to_string(r->GetCode()) + "\r" + "Error Message: " + r->GetErrorMessage();
}

}  // namespace mongotest
