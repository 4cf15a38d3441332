#pragma once

// A database of a MongoDB client. Database objects are owned by their client
// and own the collection objects they hand out.

#include <memory>
#include <string>
#include <vector>

#include "access/mongo/MongoProvider.h"

class TMongo;
class TMongoCollection;

class TMongoDB {
 public:
  virtual ~TMongoDB();

  virtual std::string GetDBName() const = 0;
  virtual ICommandResult RunCommand(const IBSONObject& command) = 0;
  // Always runs {"getlasterror": 1}.
  virtual ICommandResult GetLastError() = 0;
  // A new collection object on every call, owned by the database; nothing is sent.
  virtual TMongoCollection* GetCollection(const std::string& name) = 0;
  // {"drop": name}; the answer is not examined.
  virtual void DropCollection(const std::string& name) = 0;
  virtual bool Authenticate(const std::string& userName, const std::string& password,
                            const std::string& mechanism) = 0;
  // {"logout": 1}; the answer is not examined.
  virtual void Logout() = 0;
  // The collections of the database as an array of {"name": ...} documents
  // (from system.namespaces), with and without the "system..." ones.
  virtual IBSONObject GetCollections() = 0;
  virtual IBSONObject GetUserCollections() = 0;
  // With options: {"create": name, options...}, raising a refusal; without,
  // nothing is sent (the server makes the collection on the first write).
  virtual TMongoCollection* CreateCollection(const std::string& name, const IBSONObject& options) = 0;

  // Sets "pwd" (the MongoDB password digest) and "readOnly" of the user's
  // document in system.users, making the document when there is none.
  IWriteResult AddUser(const std::string& userName, const std::string& password, bool readOnlyAccess);
  IWriteResult RemoveUser(const std::string& userName);
};

class TMongoDBApiLayer : public TMongoDB {
 public:
  TMongoDBApiLayer(TMongo* mongo, std::string dbName, IMongoProvider provider);
  ~TMongoDBApiLayer() override;

  std::string GetDBName() const override { return FDBName; }
  ICommandResult RunCommand(const IBSONObject& command) override;
  ICommandResult GetLastError() override;
  TMongoCollection* GetCollection(const std::string& name) override;
  void DropCollection(const std::string& name) override;
  bool Authenticate(const std::string& userName, const std::string& password,
                    const std::string& mechanism) override;
  void Logout() override;
  IBSONObject GetCollections() override;
  IBSONObject GetUserCollections() override;
  TMongoCollection* CreateCollection(const std::string& name, const IBSONObject& options) override;

  TMongo* Mongo() const noexcept { return FMongo; }

 private:
  IBSONObject CollectionNames(bool withSystem);

  TMongo* FMongo;
  std::string FDBName;
  IMongoProvider FProvider;
  std::vector<std::unique_ptr<TMongoCollection>> FCollectionList;
};
