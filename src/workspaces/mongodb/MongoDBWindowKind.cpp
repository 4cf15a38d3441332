#include "workspaces/mongodb/MongoDBWindowKind.h"

#include <QComboBox>
#include <algorithm>
#include <exception>
#include <vector>

#include "access/bson/MongoException.h"
#include "access/connect/Connectors.h"
#include "access/mongo/Mongo.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/TConnectDialogs.h"
#include "shell/forms/TfrmMain.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"

TfrmDBWindow* openMongoDBWindow(TDBWindowOpening& opening) {
  TConnectDialogs dialogs(&opening.frmMain);
  std::unique_ptr<TMongo> client = connectMongoDB(opening.jsonConnection, true, &dialogs);
  if (!client) return nullptr;

  std::vector<std::string> names;
  try {
    client->GetDatabaseNames(names);
  } catch (const EMongoProviderException& e) {
    // A server that does not answer (or broke the connection) gives no
    // window: every later step would only fail the same way.
    messageError(QString::fromStdString(e.what()), &opening.frmMain);
    return nullptr;
  } catch (const EMongoConnectionFailureException& e) {
    messageError(QString::fromStdString(e.what()), &opening.frmMain);
    return nullptr;
  } catch (const std::exception&) {
    names.clear();  // the description's database stands in for the list
  }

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
