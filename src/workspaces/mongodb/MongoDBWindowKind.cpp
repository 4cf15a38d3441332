#include "workspaces/mongodb/MongoDBWindowKind.h"

#include <QComboBox>
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "access/bson/MongoException.h"
#include "access/connect/Connectors.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoProvider.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmMain.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"

std::unique_ptr<TMongo> connectMongoDBWaited(QWidget* window, const std::string& description, std::string& error,
                                             bool& cancelled, const std::function<void(TMongo&)>& then) {
  // The state the worker fills; it outlives a cancelled wait (the call then
  // ends on its own thread, and the connection, once made, is dropped
  // there).
  struct TConnected {
    std::unique_ptr<TMongo> client;
    std::string error;
  };
  auto connected = std::make_shared<TConnected>();
  error.clear();
  cancelled = !waitForServer(window, "Connecting to the MongoDB server...", [connected, description, then] {
    connected->client = connectMongoDB(description, false, nullptr, &connected->error);
    if (!connected->client || !then) return;
    try {
      then(*connected->client);
    } catch (const EMongoProviderException& e) {
      // A server that does not answer (or broke the connection) gives no
      // connection: every later step would only fail the same way.
      connected->error = e.what();
      connected->client.reset();
    } catch (const EMongoConnectionFailureException& e) {
      connected->error = e.what();
      connected->client.reset();
    }
  });
  if (cancelled) return nullptr;
  error = connected->error;
  std::unique_ptr<TMongo> client = std::move(connected->client);
  if (!client) return nullptr;
  // A wait that failed (a time-out) ends the connection; the next action
  // connects again instead of failing on the closed connection.
  client->Provider()->SetReconnect(true);
  if (window) client->Provider()->SetWaiter(mongoServerWaiter(window));
  return client;
}

TfrmDBWindow* openMongoDBWindow(TDBWindowOpening& opening) {
  // The connection is opened and the database names are read off the
  // user-interface thread: the program stays usable while the server is
  // waited for, and Cancel ends the wait.
  auto listed = std::make_shared<std::vector<std::string>>();
  std::string error;
  bool cancelled = false;
  std::unique_ptr<TMongo> client =
      connectMongoDBWaited(opening.caller, opening.jsonConnection, error, cancelled, [listed](TMongo& connected) {
        try {
          connected.GetDatabaseNames(*listed);
        } catch (const EMongoProviderException&) {
          throw;
        } catch (const EMongoConnectionFailureException&) {
          throw;
        } catch (const std::exception&) {
          listed->clear();  // the description's database stands in for the list
        }
      });
  if (cancelled) return nullptr;  // no window
  if (!client) {
    if (!error.empty()) messageError(QString::fromStdString(error), &opening.frmMain);
    return nullptr;
  }
  std::vector<std::string> names = std::move(*listed);

  auto* window = new TfrmMongoDBView(opening.frmMain);
  opening.adopt(window);
  // Every later request of the window (lists, loads and their pages, posts,
  // the tool pages) waits off the user-interface thread as the opening did:
  // the window shows progress with Cancel, and the other windows stay usable.
  client->Provider()->SetWaiter(mongoServerWaiter(window));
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

TDefaultMongoProvider::TWaiter mongoServerWaiter(QWidget* window) {
  return serverStepWaiterFor(window, "Waiting for the MongoDB server...");
}

void registerMongoDBWindowKind() { registerDBWindowKind("MongoDB", openMongoDBWindow); }
