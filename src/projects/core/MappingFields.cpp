/*
 * Finds the names a mapping can use by asking the databases for a sample. A data source's JSON
 * description is parsed first, then the source kind picks the branch: a query, a collection read
 * or a view page gives one document whose member names become the list, while Cassandra and HBase
 * go to their column catalogs. The target side branches on its kind in the same manner. An empty
 * list means that no names were found; an unset optional or the stop flag tells the caller
 * something else, so these results must stay distinct.
 */
#include "projects/core/MappingFields.h"

#include <nlohmann/json.hpp>

#include "access/bson/BSONItem.h"
#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/couch/CouchDBHelpers.h"
#include "access/couch/CouchbaseHelpers.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "platform/http/HttpCli.h"
#include "platform/http/SslHttpCli.h"
#include "platform/oracle/TOraQuery.h"
#include "projects/core/LoadLists.h"
#include "projects/core/TLdThread.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridConversions.h"

using json = nlohmann::ordered_json;
using detail::trimText;

namespace {

// Arrays, strings, numbers and null count as no object, so callers can look up members without
// checking the type again. An empty object is still returned as an object.
std::optional<json> parseObject(const std::string& text) {
  json d = parseJsonText(trimText(text));
  if (!d.is_object()) return std::nullopt;
  return d;
}

// A member as text: strings as they are, other values in their JSON form.
std::string member(const json& d, const char* key) {
  // An absent key and a JSON null both end as empty text. A number 5432 comes back as "5432" and a
  // nested object as its JSON text, so a MongoDB filter may be stored as a string or as an object.
  auto it = d.find(key);
  if (it == d.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

std::vector<std::string> memberNames(const IBSONObject& doc) {
  std::vector<std::string> names;
  if (!doc) return names;
  for (int i = 0; i < doc->Count(); ++i) names.push_back(doc->GetItem(i)->Name());
  return names;
}

// The client's base URL comes back after a view read moved it.
template <class Client>
struct KeepUrl {
  // Borrowed and possibly null; a client that is given must outlive the guard.
  Client* client;
  std::string url;
  explicit KeepUrl(Client* c) : client(c), url(c ? c->URL : std::string()) {}
  ~KeepUrl() {
    // Runs on an exception as well as on a return, so a failed read does not leave the shared
    // client on a view's address.
    if (client) client->URL = url;
  }
};

}  // namespace

bool isDataTargetName(const ProjectModel& project, const std::string& text) {
  const std::string wanted = listNameKey(text);
  const GridModel& dt = project.dt();
  for (int i = 0; i < dt.topRowCount(); ++i) {
    const Variant& cell = dt.topRow(i)->value(tlDTName);
    if (cellEmpty(cell)) continue;
    const std::string name = trimText(cellTextOf(cell));
    // Rows with a blank name are passed over here, so a blank text cannot match one of them.
    if (!name.empty() && listNameKey(name) == wanted) return true;
  }
  return false;
}

int findFieldContaining(const std::vector<std::string>& list, const std::string& text) {
  // Without this, find would locate the empty text at position 0 of the first item and report that
  // item as a match.
  if (text.empty()) return -1;
  const std::string wanted = ::detail::foldKey(text);
  // The first hit wins, even over an exact match further down: with "customer_id" and "id" in the
  // list, the text "ID" gives 0.
  for (size_t i = 0; i < list.size(); ++i)
    if (::detail::foldKey(list[i]).find(wanted) != std::string::npos) return static_cast<int>(i);
  return -1;
}

IBSONObject oracleRowToDocument(const std::string& prefix, TOraQuery* query, bool ignoreNulls, IBSONObject document) {
  if (!document) document = TBSONObject::Create();
  if (query) TLdThread::putOracleRow(document, prefix, *query);
  return bsonForExport(document, ignoreNulls);
}

std::optional<std::vector<std::string>> dataSourceFields(const std::string& sourceKind,
                                                         const std::string& sourceConnection,
                                                         const std::string& dataSourceDescription,
                                                         TCatalogConnections& source) {
  std::vector<std::string> fields;
  const std::optional<json> d = parseObject(dataSourceDescription);
  // Returns a list that is set but empty, so the caller carries on without fields; this differs
  // from the nullopt of the Couchbase branch.
  if (!d || d->empty()) return fields;
  if (sourceKind == "Oracle") {
    if (!source.oracle) return fields;
    TOraQuery query(source.oracle.get());
    query.setSQL(member(*d, "query"));
    query.Open();
    // Nulls are kept (false) because only the names matter: a column that is null in the first
    // row, or a query without rows, must still give its column names.
    const IBSONObject doc = oracleRowToDocument("", &query, false);
    query.Close();
    return memberNames(doc);
  }
  if (sourceKind == "MongoDB") {
    if (!source.mongoDB) return fields;
    TMongoCollection* collection =
        source.mongoDB->getDB(trimText(member(*d, "database")))->GetCollection(trimText(member(*d, "collection")));
    const std::string text = trimText(member(*d, "query"));
    IMongoDBCursor cursor;
    if (!text.empty()) {
      const json filter = parseJsonText(text);
      if (!filter.is_object()) return fields;
      cursor = collection->Find(jsonToBson(filter, true));
    } else {
      cursor = collection->Find();
    }
    if (cursor->Count() == 0) return fields;
    return memberNames(subDocumentForExport("", cursor, false));
  }
  if (sourceKind == "Cassandra")
    return getCassandraColumns(trimText(member(*d, "keyspace")) + "." + trimText(member(*d, "columnfamily")),
                               sourceConnection, source.cassandra.get());
  if (sourceKind == "HBase") return getHBaseColumns(member(*d, "table"), sourceConnection, source.hbaseTransport);
  if (sourceKind == "Couchbase") {
    // The connection text is used for nothing else in this branch; the reading itself goes through
    // the catalog's clients and view address.
    if (!parseObject(sourceConnection)) return std::nullopt;
    if (!source.couchbase && !source.couchbaseSsl) return fields;
    // The view address the connector built from the connection's protocol,
    // host and "restport".
    KeepUrl<THttpCli> plain(source.couchbase.get());
    // Both guards are declared before the fetch, so they put the addresses back only after the
    // names have been read.
    KeepUrl<THttpCli> secure(source.couchbaseSsl.get());
    // The map function stands inside a JSON string of the design document.
    const std::string quoted = json(member(*d, "query")).dump();
    // The substr drops the outer quotes that dump adds and keeps the escapes: emit("a") is passed
    // on as emit(\"a\").
    return memberNames(fetchCouchbaseRowDocument("", source.couchbase.get(), source.couchbaseSsl.get(), nullptr,
                                                 source.couchBaseRestURL, member(*d, "bucket"),
                                                 quoted.substr(1, quoted.size() - 2), member(*d, "parameters"), 5, 0,
                                                 0, false));
  }
  if (sourceKind == "CouchDB") {
    if (!source.couchDB && !source.couchDBSsl) return fields;
    return memberNames(fetchCouchDBRowDocument("", source.couchDB.get(), source.couchDBSsl.get(), nullptr,
                                               member(*d, "database"), member(*d, "query"),
                                               member(*d, "parameters"), 5, 0, 0, false));
  }
  return fields;
}

TTargetAttributes targetAttributeNames(const std::string& targetKind, const std::string& targetConnection,
                                       const std::string& targetObject, TCatalogConnections& target) {
  TTargetAttributes result;
  if (targetKind == "Oracle") result.names = getOracleColumns(target.oracle.get(), targetObject);
  else if (targetKind == "Cassandra")
    result.names = getCassandraColumns(targetObject, targetConnection, target.cassandra.get());
  else if (targetKind == "HBase")
    result.names = getHBaseColumns(targetObject, targetConnection, target.hbaseTransport);
  else if (targetKind == "Couchbase")
    result.names = getCouchbaseAttributes();
  else if (targetKind == "MongoDB") {
    const std::optional<json> d = parseObject(targetConnection);
    // Tested before the cursor is made, since both the connection and the parsed description are
    // dereferenced below.
    if (!target.mongoDB || !d) {
      result.stop = true;
      return result;
    }
    IMongoDBCursor cursor =
        target.mongoDB->getDB(trimText(member(*d, "database")))->GetCollection(targetObject)->Find();
    // Sets the optional before looking at the data, so an empty collection gives an empty list and
    // not the unset value that means a kind without a list.
    result.names.emplace();
    if (cursor->Count() >= 1 && cursor->HasNext()) *result.names = memberNames(cursor->Next());
  }
  return result;
}
