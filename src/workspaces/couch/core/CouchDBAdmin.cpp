#include "workspaces/couch/core/CouchDBAdmin.h"

#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchText.h"
#include "access/couch/HttpHelpers.h"
#include "workspaces/couch/core/CouchDBViewLoader.h"

using couch_detail::lower;
using couch_detail::trim;

namespace {

std::string failure(const char* prefix, const std::string& answer) {
  const std::string error = jsonErrorText(answer);
  return error.empty() ? std::string() : prefix + error;
}

}  // namespace

std::string couchCreateDatabaseCheck(const std::string& name, const std::vector<std::string>& listed) {
  const std::string wanted = trim(name);
  if (wanted.empty()) return "Database name is not specified.";
  for (const std::string& n : listed)
    if (lower(n) == lower(wanted)) return "Database already exists.";
  return {};
}

std::string createCouchDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name) {
  return failure("Database creation failed: ",
                 httpPutText(cli, cliSsl, couchDatabasePath(name), "", "application/json"));
}

std::string dropCouchDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name) {
  return failure("Database deletion operation failed: ",
                 httpDeleteText(cli, cliSsl, couchDatabasePath(name)));
}

std::string clearCouchDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name) {
  if (std::string error = dropCouchDatabase(cli, cliSsl, name); !error.empty()) return error;
  return createCouchDatabase(cli, cliSsl, name);
}

std::string compactCouchDatabase(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name) {
  return failure("Database compact operation failed: ",
                 httpPostText(cli, cliSsl, couchDatabasePath(name) + "/_compact", "", "application/json"));
}

bool couchCompactRunning(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name) {
  return getCouchDBInfoValue(cli, cliSsl, name, "compact_running") == "true";
}
