#include "workspaces/mongodb/MongoDBWindowKind.h"

#include <QComboBox>
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "access/bson/MongoException.h"
#include "access/connect/Connectors.h"
#include "access/mongo/Mongo.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmMain.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"

TfrmDBWindow* openMongoDBWindow(TDBWindowOpening& opening) {
  // The connection is opened and the database names are read off the
  // user-interface thread: the program stays usable while the server is
  // waited for, and Cancel ends the wait (the connection, once made, is
  // dropped with the worker's objects).
  struct TOpened {
    std::unique_ptr<TMongo> client;
    std::vector<std::string> names;
    std::string error;
  };
  auto opened = std::make_shared<TOpened>();
  const std::string description = opening.jsonConnection;
  const bool ended = waitForServer(opening.caller, "Connecting to the MongoDB server...", [opened, description] {
    opened->client = connectMongoDB(description, false, nullptr, &opened->error);
    if (!opened->client) return;
    try {
      opened->client->GetDatabaseNames(opened->names);
    } catch (const EMongoProviderException& e) {
      // A server that does not answer (or broke the connection) gives no
      // window: every later step would only fail the same way.
      opened->error = e.what();
      opened->client.reset();
    } catch (const EMongoConnectionFailureException& e) {
      opened->error = e.what();
      opened->client.reset();
    } catch (const std::exception&) {
      opened->names.clear();  // the description's database stands in for the list
    }
  });
  if (!ended) return nullptr;  // cancelled: no window
  if (!opened->client) {
    if (!opened->error.empty()) messageError(QString::fromStdString(opened->error), &opening.frmMain);
    return nullptr;
  }
  std::unique_ptr<TMongo> client = std::move(opened->client);
  std::vector<std::string> names = std::move(opened->names);
  // A wait that failed (a time-out) ends the connection; the window's next
  // action connects again instead of failing on the closed connection.
  client->Provider()->SetReconnect(true);

  auto* window = new TfrmMongoDBView(opening.frmMain);
  opening.adopt(window);
  window->MongoDb = std::move(client);
  window->jsonConnection = opening.jsonConnection;

  const auto database = opening.description.find("database");
  if (database != opening.description.end() && database->is_string() &&
      !database->get<std::string>().empty() &&
      std::find(names.begin(), names.end(), database->get<std::string>()) == names.end())
    names.push_back(database->get<std::string>());
  for (const std::string& name : names) window->cbMongoDB->addItem(QString::fromStdString(name));
  window->cbMongoDB->setCurrentIndex(names.empty() ? -1 : 0);
  window->cbMongoDBChange();
  return window;
}

void registerMongoDBWindowKind() { registerDBWindowKind("MongoDB", openMongoDBWindow); }
