/*
 * Holds one provider and lends it to the database objects it hands out, so that they share a
 * connection; the two commands sent here, listDatabases and dropDatabase, go straight through that
 * provider.
 */
#include "access/mongo/Mongo.h"

#include "access/bson/BSONArray.h"
#include "access/mongo/MongoDB.h"

TMongo::TMongo()
    : FProvider(TDefaultMongoProvider::Create()),
      FEncoder(TMongoEncoderFactory::DefaultEncoder()),
      FDecoder(TMongoDecoderFactory::DefaultDecoder()) {
  FProvider->SetEncoder(FEncoder);
  FProvider->SetDecoder(FDecoder);
}

TMongo::~TMongo() = default;

void TMongo::Connect(const std::string& host, int port) { FProvider->Connect(host, port); }

TMongoDB* TMongo::getDB(const std::string& dbName) {
  // Growth of the vector moves only the unique_ptrs, not the objects, so pointers handed out
  // earlier stay valid as long as the client lives.
  FDBList.push_back(std::make_unique<TMongoDBApiLayer>(this, dbName, FProvider));
  return FDBList.back().get();
}

void TMongo::GetDatabaseNames(std::vector<std::string>& list) {
  list.clear();
  ICommandResult reply = FProvider->RunCommand("admin", TBSONObject::NewFrom("listDatabases", 1));
  reply->RaiseOnError();
  const TBSONItem* databases = reply->Find("databases");
  IBSONArray array = databases ? databases->GetAsBSONArray() : nullptr;
  // A reply without the array leaves the list empty and is no error.
  if (!array) return;
  for (int i = 0; i < array->Count(); ++i) {
    if (IBSONObject db = array->GetItem(i)->GetAsBSONObject()) {
      if (const TBSONItem* name = db->Find("name")) list.push_back(name->GetAsString());
    }
  }
}

void TMongo::dropDatabase(const std::string& dbName) {
  FProvider->RunCommand(dbName, TBSONObject::NewFrom("dropDatabase", 1));
}
