#pragma once

// The MongoDB client: one connection, and the database objects handed out
// from it (owned by the client, freed with it).

#include <memory>
#include <string>
#include <vector>

#include "access/mongo/MongoProvider.h"

class TMongoDB;

class TMongo {
 public:
  TMongo();
  ~TMongo();
  TMongo(const TMongo&) = delete;
  TMongo& operator=(const TMongo&) = delete;

  // Raises EMongoConnectionFailureException "failed to connect to "host:port"".
  void Connect(const std::string& host, int port);
  // Time-outs of the connect and of every read, in milliseconds.
  void SetTimeouts(int connectMs, int readMs) { FProvider->SetTimeouts(connectMs, readMs); }

  // A new database object on every call, owned by the client; nothing is sent.
  TMongoDB* getDB(const std::string& dbName);
  // The server's database names, in its order ({"listDatabases": 1} on admin).
  void GetDatabaseNames(std::vector<std::string>& list);
  // {"dropDatabase": 1}; the answer is not examined.
  void dropDatabase(const std::string& dbName);

  void setReadPref(const std::string& readPrefMode) { FProvider->setReadPref(readPrefMode); }
  std::string getReadPref() const { return FProvider->getReadPref(); }

  const IMongoProvider& Provider() const noexcept { return FProvider; }

 private:
  IMongoProvider FProvider;
  IMongoEncoder FEncoder;
  IMongoDecoder FDecoder;
  std::vector<std::unique_ptr<TMongoDB>> FDBList;
};
