/*
 * Carries out database-level work either as commands sent through the provider or as reads and
 * writes on ordinary collections. Users are documents of system.users and the collection list
 * comes from system.namespaces, so both run through GetCollection and then FindOne, Save, Remove
 * or a cursor. Every GetCollection call adds an object to FCollectionList and nothing here removes
 * one, so the raw pointers handed out last as long as the database object.
 */
#include "access/mongo/MongoDB.h"

#include "access/bson/BSONArray.h"
#include "access/bson/MongoUtils.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDBCursor.h"

TMongoDB::~TMongoDB() = default;

IWriteResult TMongoDB::AddUser(const std::string& userName, const std::string& password,
                               bool readOnlyAccess) {
  TMongoCollection* users = GetCollection("system.users");
  IBSONObject user = users->FindOne(TBSONObject::NewFrom("user", userName));
  // A user that was found keeps its "_id" and its other members, so Save replaces that document.
  // The one made here has no "_id", so Save inserts it.
  if (!user) user = TBSONObject::NewFrom("user", userName);
  user->Put("pwd", TMongoUtils::MakeHash(userName, password));
  user->Put("readOnly", readOnlyAccess);
  return users->Save(user);
}

IWriteResult TMongoDB::RemoveUser(const std::string& userName) {
  return GetCollection("system.users")->Remove(TBSONObject::NewFrom("user", userName));
}

TMongoDBApiLayer::TMongoDBApiLayer(TMongo* mongo, std::string dbName, IMongoProvider provider)
    : FMongo(mongo), FDBName(std::move(dbName)), FProvider(std::move(provider)) {}

TMongoDBApiLayer::~TMongoDBApiLayer() = default;

ICommandResult TMongoDBApiLayer::RunCommand(const IBSONObject& command) {
  return FProvider->RunCommand(FDBName, command);
}

ICommandResult TMongoDBApiLayer::GetLastError() { return FProvider->GetLastError(FDBName, 0); }

TMongoCollection* TMongoDBApiLayer::GetCollection(const std::string& name) {
  // When the vector grows it moves the unique_ptrs and not the collections, so pointers returned
  // earlier stay valid.
  FCollectionList.push_back(std::make_unique<TMongoCollectionApiLayer>(this, name, FProvider));
  return FCollectionList.back().get();
}

void TMongoDBApiLayer::DropCollection(const std::string& name) {
  RunCommand(TBSONObject::NewFrom("drop", name));
}

bool TMongoDBApiLayer::Authenticate(const std::string& userName, const std::string& password,
                                    const std::string& mechanism) {
  return FProvider->Authenticate(FDBName, userName, password, mechanism);
}

void TMongoDBApiLayer::Logout() { FProvider->Logout(FDBName); }

IBSONObject TMongoDBApiLayer::GetCollections() { return CollectionNames(true); }

IBSONObject TMongoDBApiLayer::GetUserCollections() { return CollectionNames(false); }

IBSONObject TMongoDBApiLayer::CollectionNames(bool withSystem) {
  IBSONArray result = TBSONArray::Create();
  IMongoDBCursor cursor = GetCollection("system.namespaces")->Find();
  while (cursor->HasNext()) {
    IBSONObject doc = cursor->Next();
    const TBSONItem* item = doc->Find("name");
    if (!item || item->ValueType() != bvtString) continue;
    const std::string name = item->GetAsString();
    const size_t dot = name.find('.');
    // For the database "shop", "shop.orders" passes, while "shop2.orders" fails because the text
    // before its first dot differs.
    if (dot == std::string::npos || name.compare(0, dot, FDBName) != 0 || dot != FDBName.size()) continue;
    // Names with "$" are index namespaces, such as "shop.orders.$_id_", and not collections.
    if (name.find('$') != std::string::npos) continue;
    // Only the first dot separates the database, so "shop.logs.old" gives the collection
    // "logs.old".
    const std::string collection = name.substr(dot + 1);
    if (!withSystem && collection.rfind("system", 0) == 0) continue;
    result->Put(TBSONObject::NewFrom("name", collection));
  }
  return result;
}

TMongoCollection* TMongoDBApiLayer::CreateCollection(const std::string& name, const IBSONObject& options) {
  if (options && options->Count() > 0) {
    // "create" has to be the first member, because the server takes the command's name from there;
    // the options follow in their own order.
    IBSONObject command = TBSONObject::NewFrom("create", name);
    for (int i = 0; i < options->Count(); ++i) {
      const TBSONItem* item = options->GetItem(i);
      command->Put(item->Name(), item->Value());
    }
    RunCommand(command)->RaiseOnError();
  }
  return GetCollection(name);
}
