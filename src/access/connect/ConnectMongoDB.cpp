#include "access/connect/ConnectCommon.h"
#include "access/connect/Connectors.h"
#include "access/bson/MongoException.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoDB.h"

using namespace connect_detail;

std::unique_ptr<TMongo> connectMongoDB(const std::string& description, bool showDialogs, IConnectDialogs* dialogs,
                                       std::string* error) {
  const Report report(showDialogs, dialogs, error);
  json d;
  if (!parseDescription(description, d)) return nullptr;

  // Not guarded: a failed connect (or a missing key) reaches the caller.
  auto mongo = std::make_unique<TMongo>();
  mongo->Connect(text(d, "host"), portNumber(d, "port"));

  const std::string database = text(d, "database");
  std::string authDb = present(d, "authdb") ? text(d, "authdb") : std::string();
  if (authDb.empty()) authDb = database;
  TMongoDB* db = mongo->getDB(authDb);

  try {
    const std::string mechanism = present(d, "mechanism") ? text(d, "mechanism") : std::string();
    if (present(d, "user") && present(d, "password")) {
      const std::string user = credentialText(d, "user");
      const std::string password = credentialText(d, "password");
      // Blank credentials are none; given ones are used exactly as stored.
      if (!trim(user).empty() && !trim(password).empty() && !db->Authenticate(user, password, mechanism)) {
        report.fail("MongoDB authentication failed for the database " + database +
                    " Please check that this database exists and configured for the authentication.");
        return nullptr;
      }
    }
    mongo->getDB(database);
    return mongo;
  } catch (const EMongoProviderException& e) {
    // The server did not answer or the connection broke: that is the
    // reason, not a refused login.
    report.fail(e.what());
    return nullptr;
  } catch (const EMongoConnectionFailureException& e) {
    report.fail(e.what());
    return nullptr;
  } catch (const std::exception&) {
    report.fail("MongoDB authentication failed for the database " + database);
    return nullptr;
  }
}
