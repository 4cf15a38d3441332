/*
 * Opens, tests and reads the databases at either end of a project, picking the code to run by the
 * text of the kind. A connection set holds live clients between calls: open() empties it and fills
 * the slot of one kind, takeFrom() moves in a set that was opened elsewhere, and waitThrough()
 * then hooks the waiters onto whatever is open. The connection test and the listers leave that set
 * alone; they connect from the description, use the result and drop it before returning. The
 * column lookups work the other way round: they borrow a connection from the caller and leave it
 * open.
 */
#include "projects/core/ProjectCatalogs.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <nlohmann/json.hpp>

#include "access/bson/BSONItem.h"
#include "access/bson/BSONObject.h"
#include "access/bson/JsonParse.h"
#include "access/bson/TextEncoding.h"
#include "access/connect/ConnectCommon.h"
#include "access/connect/Connectors.h"
#include "access/couch/HttpHelpers.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/mongo/MongoDBCursor.h"
#include "access/thrift/TAnswerSocket.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/TCassandraConnection.h"
#include "hbase/Hbase.h"
#include "platform/http/HttpCli.h"
#include "platform/http/SslHttpCli.h"
#include "platform/oracle/TOraField.h"
#include "platform/oracle/TOraParam.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "shell/core/MongoShellRunner.h"

using namespace connect_detail;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TFramedTransport;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;

namespace {

// Accepts null and lets no standard exception out. Destructors call it, here and in
// listHBaseTables, and an exception leaving a destructor would end the program.
void closeTransport(const std::shared_ptr<TTransport>& transport) {
  if (!transport) return;
  try {
    if (transport->isOpen()) transport->close();
  } catch (const std::exception&) {
    // a transport that fails to close is dropped all the same
  }
}

// The log-off runs on a thread of its own (TOraSession): a server that does
// not answer it holds up neither the window nor a wait's worker.
void disconnect(std::unique_ptr<TOraSession>& session) {
  if (!session) return;
  try {
    // A log-off that cannot be started is ignored, and the session object is still destroyed
    // below. The caller's pointer ends up null, so a second call does nothing.
    session->DisconnectInBackground();
  } catch (const std::exception&) {
  }
  session.reset();
}

// Callers may pass null dialogs: without both the flag and a dialog object the text is dropped
// silently.
void showError(bool showDialogs, IConnectDialogs* dialogs, const std::string& text) {
  if (showDialogs && dialogs) dialogs->showError(text);
}

// The first occurrence of `part` in `text`, letter case ignored; npos when none.
size_t findNoCase(const std::string& text, const std::string& part) { return lower(text).find(lower(part)); }

// Compares the whole name, letter case ignored. A user keyspace such as "system_sales" is
// therefore not taken for a system one.
bool isSystemKeyspace(const std::string& keyspace) {
  const std::string k = lower(keyspace);
  return k == "system" || k == "system_auth" || k == "system_traces" || k == "system_distributed" ||
         k == "system_schema";
}

std::string firstColumnText(const ICqlRow& row, TTextEncoding encoding) {
  // Thrift records in __isset whether an optional field was sent. A null CQL value arrives without
  // it and becomes empty text, as does a row without columns.
  if (row.columns.empty() || !row.columns.front().__isset.value) return {};
  return bytesToText(row.columns.front().value, encoding);
}

}  // namespace

// ---------------------------------------------------------------- connections

TCatalogConnections::TCatalogConnections() = default;
// Defined here because the header only forward-declares the client classes, and unique_ptr needs
// the complete type to delete one. Going through release() matters too: destroying the members
// alone would skip the background log-off of Oracle and the explicit close of the HBase transport.
TCatalogConnections::~TCatalogConnections() { release(); }

// May run on an empty set, and repeatedly. The two Couchbase addresses and openCancelled keep
// their values; code that opens or takes over connections has to deal with them itself.
void TCatalogConnections::release() {
  mongoDB.reset();
  disconnect(oracle);
  cassandra.reset();
  // The transport is a shared pointer, so dropping this reference would not close it while another
  // holder exists. It is closed first, then let go.
  closeTransport(hbaseTransport);
  hbaseTransport.reset();
  couchDB.reset();
  couchDBSsl.reset();
  couchbase.reset();
  couchbaseSsl.reset();
}

void TCatalogConnections::open(const std::string& kind, const std::string& description, bool showDialogs,
                               IConnectDialogs* dialogs) {
  // Has to stay ahead of release(): these kinds leave the current connections running, while an
  // unknown kind passes this line and ends with everything closed.
  if (kind.empty() || kind == "JSON File") return;
  release();
  if (kind == "MongoDB") {
    // An exception of the MongoDB connector is turned into a dialog here. One thrown by another
    // connector leaves open() and reaches the caller, by which time the old connections are
    // already released.
    try {
      mongoDB = connectMongoDB(description, showDialogs, dialogs);
    } catch (const std::exception& e) {
      showError(showDialogs, dialogs, e.what());
    }
  } else if (kind == "Oracle") {
    oracle = openOracleSession(description, showDialogs, dialogs);
  } else if (kind == "Cassandra") {
    cassandra = connectCassandra(description, showDialogs, dialogs);
  } else if (kind == "HBase") {
    connectHBase(description, showDialogs, hbaseTransport, dialogs);
  } else if (kind == "CouchDB") {
    connectCouchDB(description, couchDB, couchDBSsl, showDialogs, dialogs);
  } else if (kind == "Couchbase") {
    // release() does not touch the addresses, so they are emptied here. Otherwise a failed connect
    // could leave those of the previous cluster next to empty clients.
    couchBaseURL.clear();
    couchBaseRestURL.clear();
    connectCouchbase(description, couchBaseURL, couchBaseRestURL, couchbase, couchbaseSsl, showDialogs, dialogs);
  }
}

// `other` must be a different set, since release() runs before anything is moved. The
// openCancelled flag is not carried over; each set keeps its own.
void TCatalogConnections::takeFrom(TCatalogConnections& other) {
  release();
  mongoDB = std::move(other.mongoDB);
  oracle = std::move(other.oracle);
  cassandra = std::move(other.cassandra);
  hbaseTransport = std::move(other.hbaseTransport);
  other.hbaseTransport.reset();
  couchDB = std::move(other.couchDB);
  couchDBSsl = std::move(other.couchDBSsl);
  couchbase = std::move(other.couchbase);
  couchbaseSsl = std::move(other.couchbaseSsl);
  couchBaseURL = std::move(other.couchBaseURL);
  couchBaseRestURL = std::move(other.couchBaseRestURL);
  // A moved-from unique_ptr is null by definition, but a moved-from string may hold anything. The
  // addresses are cleared by hand so that `other` really ends up empty.
  other.couchBaseURL.clear();
  other.couchBaseRestURL.clear();
}

// Waiters are set on the connection objects, not remembered in the set. A connection opened after
// this call is not covered until it is called again.
void TCatalogConnections::waitThrough(const TStepWaiter& step, const THttpWaiter& http) {
  // Oracle gets the waiter alone; the reconnect switch is turned on for the MongoDB, Cassandra and
  // HBase connections below.
  if (oracle) oracle->setWaiter(step);
  if (mongoDB) {
    mongoDB->Provider()->SetWaiter(step);
    mongoDB->Provider()->SetReconnect(true);
  }
  if (cassandra) {
    cassandra->setWaiter(step);
    cassandra->setReconnect(true);
  }
  // The waiter belongs on the socket, which sits inside the framed transport. Both casts yield
  // null for an empty transport or for one built from other classes, and then nothing is set.
  if (auto framed = std::dynamic_pointer_cast<TFramedTransport>(hbaseTransport))
    if (auto* socket = dynamic_cast<TAnswerSocket*>(framed->getUnderlyingTransport().get())) {
      socket->setWaiter(step);
      socket->setReconnect(true);
    }
  // The SSL clients are cast to their base class because the braced list needs a single element
  // type. Empty slots are skipped in the loop.
  for (THttpCli* cli : {couchDB.get(), static_cast<THttpCli*>(couchDBSsl.get()), couchbase.get(),
                        static_cast<THttpCli*>(couchbaseSsl.get())})
    if (cli) cli->setWaiter(http);
}

// ---------------------------------------------------------------- test

std::string testConnection(const std::string& kind, const std::string& description, bool showDialogs,
                           IConnectDialogs* dialogs) {
  if (kind == "JSON File") return {};
  try {
    if (kind == "MongoDB") {
      // The returned connection is a temporary that is destroyed with this condition; the test
      // keeps nothing but whether there was one.
      if (!connectMongoDB(description, showDialogs, dialogs)) return "Unable to connect to MongoDB database.";
    } else if (kind == "Oracle") {
      std::unique_ptr<TOraSession> session = openOracleSession(description, showDialogs, dialogs);
      if (!session) return "Unable to connect to Oracle database.";
      disconnect(session);
    } else if (kind == "Cassandra") {
      if (!connectCassandra(description, showDialogs, dialogs)) return "Unable to connect to Cassandra database.";
    } else if (kind == "HBase") {
      std::shared_ptr<TTransport> transport;
      connectHBase(description, showDialogs, transport, dialogs);
      // Has to be read before closeTransport(), because a closed transport would make a working
      // connection look like a failure.
      const bool open = transport && transport->isOpen();
      closeTransport(transport);
      if (!open) return "Unable to connect to HBase database.";
    } else if (kind == "CouchDB") {
      std::unique_ptr<THttpCli> cli;
      std::unique_ptr<TSslHttpCli> cliSsl;
      connectCouchDB(description, cli, cliSsl, showDialogs, dialogs);
      // The connector has a slot for a plain client and one for an SSL client. Either one being
      // filled counts as connected.
      if (!cli && !cliSsl) return "Unable to connect to CouchDB database.";
    } else if (kind == "Couchbase") {
      std::string adminUrl, viewUrl;
      std::unique_ptr<THttpCli> cli;
      std::unique_ptr<TSslHttpCli> cliSsl;
      connectCouchbase(description, adminUrl, viewUrl, cli, cliSsl, showDialogs, dialogs);
      if (!cli && !cliSsl) return "Unable to connect to Couchbase database.";
    } else {
      return "Unknown database type.";
    }
  } catch (const std::exception& e) {
    // Exceptions from every kind's connector end here, unlike in TCatalogConnections::open(). A
    // message "Connection refused" is returned as "Connection refused.".
    return std::string(e.what()) + ".";
  }
  return {};
}

// ---------------------------------------------------------------- listers

void listOracleTables(TCatalogList& items, const std::string& description, bool showDialogs,
                      IConnectDialogs* dialogs) {
  std::unique_ptr<TOraSession> session = openOracleSession(description, showDialogs, dialogs);
  if (!session) return;
  // Logs off on every way out, also when the query throws. It is declared before the query, so it
  // is destroyed after it and the query does not outlive its session.
  struct Release {
    std::unique_ptr<TOraSession>& s;
    ~Release() { disconnect(s); }
  } release{session};
  TOraQuery query(session.get());
  // The view covers tables owned by the logged-in user. Tables of other schemas do not appear,
  // even when the user may read them.
  query.setSQL("select table_name from user_tables");
  query.Open();
  for (; !query.Eof(); query.Next()) items.push_back(query.Fields(0).AsString());
  query.Close();
}

void listMongoDBCollections(TCatalogList& items, const std::string& description, bool showDialogs,
                            IConnectDialogs* dialogs) {
  // Parsed here just to read the database name; the connector receives the description as text.
  // Text that does not parse ends the listing before a connection is tried.
  json d;
  if (!parseDescription(description, d)) return;
  std::unique_ptr<TMongo> mongo;
  try {
    mongo = connectMongoDB(description, showDialogs, dialogs);
  } catch (const std::exception& e) {
    showError(showDialogs, dialogs, e.what());
    return;
  }
  if (!mongo) return;
  const std::string database = present(d, "database") ? text(d, "database") : std::string();
  std::string errorText;
  // The result alone is not enough: a shell that was stopped is recognised by errorText, so that
  // text is examined before compatible30 is used to pick a route.
  const bool compatible30 = isMongoCompatible30(*mongo, description, trim(database), errorText);
  if (isMongoShellStopped(errorText)) {
    // Nothing is known of the version: no list by a guess.
    showError(showDialogs, dialogs, errorText);
    return;
  }
  if (compatible30) {
    std::optional<TCatalogList> names = getMongoShellCollections(*mongo, description, database, errorText);
    // No value means that the shell gave no list. An empty list is a valid answer and simply adds
    // nothing.
    if (!names) {
      showError(showDialogs, dialogs, errorText);
      return;
    }
    items.insert(items.end(), names->begin(), names->end());
    return;
  }
  IMongoDBCursor cursor = mongo->getDB(database)->GetCollection("system.namespaces")->Find();
  const std::string prefix = database + ".";
  while (cursor->HasNext()) {
    IBSONObject document = cursor->Next();
    // The collection name is taken from the first field whatever that field is called, so a
    // document without fields has to be passed over.
    if (!document || document->Count() == 0) continue;
    std::string name = document->GetItem(0)->GetAsString();
    // With the database "shop", "shop.orders.$_id_" is an index namespace and is dropped here.
    // "shop.orders" goes on, loses the prefix "shop." below and is listed as "orders".
    // "shop.system.users" becomes "system.users" and is dropped by the last test.
    if (name.find("system.indexes") != std::string::npos || name.find(".$") != std::string::npos) continue;
    const size_t at = findNoCase(name, prefix);
    if (at != std::string::npos) name.erase(at, prefix.size());
    if (findNoCase(name, "system.") != std::string::npos) continue;
    items.push_back(name);
  }
}

void listCassandraTables(TCatalogList& items, const std::string& description, bool showDialogs,
                         IConnectDialogs* dialogs) {
  std::unique_ptr<TCassandraConnection> conn = connectCassandra(description, showDialogs, dialogs);
  if (!conn) return;
  const TConsistencyLevel level = readConsistencyLevel(description);
  const TTextEncoding encoding = connectionTextEncoding(description);
  // Cassandra 3.0 moved its schema tables to system_schema and renamed the table-name column. The
  // statement and nameColumn have to switch together, because nameColumn is what the rows are
  // searched for afterwards.
  const bool modern = getCassandraMajorVersion(*conn, level) > 2;
  const std::string nameColumn = modern ? "table_name" : "columnfamily_name";
  const std::string statement = modern ? "select keyspace_name, table_name from system_schema.tables"
                                       : "select keyspace_name, columnfamily_name from system.schema_columnfamilies";
  cassandra::CqlResult result;
  conn->RawAPI().execute_cql3_query(result, statement, cassandra::Compression::NONE, level);
  const int width = conn->collectionFieldWidth();
  for (const ICqlRow& row : result.rows) {
    const std::string keyspace = getCqlColumnText(row, "keyspace_name", encoding, "text", width);
    if (isSystemKeyspace(keyspace)) continue;
    // A table "orders" in the keyspace "shop" is listed as "shop.orders", the form that
    // getCassandraColumns() takes apart again at the first dot.
    items.push_back(keyspace + "." + getCqlColumnText(row, nameColumn, encoding, "text", width));
  }
}

// The dialog parameters are there to match the other listers and stay unnamed because nothing here
// shows a message.
void listHBaseTables(TCatalogList& items, const std::string& description, bool, IConnectDialogs*) {
  json d;
  if (!parseDescription(description, d)) return;
  std::shared_ptr<TTransport> transport;
  try {
    auto socket = std::make_shared<TAnswerSocket>(text(d, "host"), portNumber(d, "port"));
    transport = std::make_shared<TFramedTransport>(socket);
    transport->open();
  } catch (const std::exception&) {
    return;  // a table list that cannot be read offers nothing
  }
  if (!transport->isOpen()) return;
  // From here on errors are raised to the caller, so the transport is closed by a destructor. The
  // client is declared later and thus destroyed earlier, while the transport still exists.
  struct Close {
    std::shared_ptr<TTransport>& t;
    ~Close() { closeTransport(t); }
  } close{transport};
  apache::hadoop::hbase::thrift::HbaseClient client(std::make_shared<TBinaryProtocol>(transport));
  std::vector<std::string> names;
  client.getTableNames(names);
  const TTextEncoding encoding = connectionTextEncoding(description);
  for (const std::string& name : names) items.push_back(bytesToText(name, encoding));
}

void listCouchDBDatabases(TCatalogList& items, const std::string& description, bool showDialogs,
                          IConnectDialogs* dialogs) {
  std::unique_ptr<THttpCli> cli;
  std::unique_ptr<TSslHttpCli> cliSsl;
  if (!connectCouchDB(description, cli, cliSsl, showDialogs, dialogs)) return;
  const json answer = parseJsonText(httpGetText(cli.get(), cliSsl.get(), "/_all_dbs"));
  // CouchDB reports an error as a JSON object, so a refused request falls out here and lists
  // nothing.
  if (!answer.is_array()) return;
  for (const json& name : answer) {
    if (!name.is_string()) continue;
    const std::string n = name.get<std::string>();
    const std::string l = lower(n);
    // Only these two names are left out. Any other is listed in the spelling the server sent, the
    // lower-case copy serving just for the comparison.
    if (l == "_replicator" || l == "_users") continue;
    items.push_back(n);
  }
}

void listCouchbaseBuckets(TCatalogList& items, const std::string& description, bool showDialogs,
                          IConnectDialogs* dialogs) {
  std::string adminUrl, viewUrl;
  std::unique_ptr<THttpCli> cli;
  std::unique_ptr<TSslHttpCli> cliSsl;
  if (!connectCouchbase(description, adminUrl, viewUrl, cli, cliSsl, showDialogs, dialogs)) return;
  THttpCli* client = cli ? cli.get() : cliSsl.get();
  // Set before the request, which passes no more than a path. The client changed here is one of
  // the two handed to httpGetText().
  client->URL = adminUrl;
  const json answer = parseJsonText(httpGetText(cli.get(), cliSsl.get(), "/pools/default/buckets"));
  if (!answer.is_array()) return;
  // Entries without a text "name" are passed over. The tests must come before the lookup, since
  // operator[] on a constant JSON object requires the key to exist.
  for (const json& bucket : answer)
    if (bucket.is_object() && bucket.contains("name") && bucket["name"].is_string())
      items.push_back(bucket["name"].get<std::string>());
}

// Names are appended to `items`, which is not cleared first, so a caller that wants a fresh list
// passes an empty one. When a lister throws midway, the names added so far stay in it.
void listTargetObjects(const std::string& kind, TCatalogList& items, const std::string& description,
                       bool showDialogs, IConnectDialogs* dialogs) {
  if (kind == "Oracle") listOracleTables(items, description, showDialogs, dialogs);
  else if (kind == "MongoDB") listMongoDBCollections(items, description, showDialogs, dialogs);
  else if (kind == "Cassandra") listCassandraTables(items, description, showDialogs, dialogs);
  else if (kind == "HBase") listHBaseTables(items, description, showDialogs, dialogs);
  else if (kind == "CouchDB") listCouchDBDatabases(items, description, showDialogs, dialogs);
  else if (kind == "Couchbase") listCouchbaseBuckets(items, description, showDialogs, dialogs);
}

// ---------------------------------------------------------------- columns

TCatalogList getOracleColumns(TOraSession* session, const std::string& table) {
  TCatalogList columns;
  // A session that exists but has lost its connection is treated like a missing one.
  if (!session || !session->Connected()) return columns;
  TOraQuery query(session);
  query.setSQL("select column_name, nullable from user_tab_cols where table_name = :table_name");
  std::string upper = table;
  // Oracle stores unquoted names in upper case, so "orders" has to be looked up as "ORDERS". The
  // cast to unsigned char is required because toupper is undefined for negative values other than
  // EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  query.ParamByName("table_name").setAsString(upper);
  query.Open();
  // The view gives "N" for a column that refuses nulls: ID with "N" becomes "ID(*)", while a
  // nullable NOTE stays "NOTE".
  for (; !query.Eof(); query.Next())
    columns.push_back(query.Fields(0).AsString() + (query.Fields(1).AsString() == "N" ? "(*)" : ""));
  query.Close();
  return columns;
}

TCatalogList getCassandraColumns(const std::string& name, const std::string& description,
                                 TCassandraConnection* connection) {
  TCatalogList columns;
  if (!connection) return columns;
  // The split is at the first dot and both halves are trimmed: "shop.orders" gives "shop" and
  // "orders", "a.b.c" gives "a" and "b.c".
  const size_t dot = name.find('.');
  const std::string keyspace = trim(dot == std::string::npos ? std::string() : name.substr(0, dot));
  const std::string table = trim(dot == std::string::npos ? name : name.substr(dot + 1));
  const TConsistencyLevel level = readConsistencyLevel(description);
  const TTextEncoding encoding = connectionTextEncoding(description);
  // Keyspace and table travel as bound values, never inside the statement.
  const std::string statement =
      getCassandraMajorVersion(*connection, level) > 2
          ? "select column_name from system_schema.columns where keyspace_name = ? and table_name = ?"
          : "select column_name from system.schema_columns where keyspace_name = ? and columnfamily_name = ?";
  cassandra::CqlPreparedResult prepared;
  connection->RawAPI().prepare_cql3_query(prepared, statement, cassandra::Compression::NONE);
  cassandra::CqlResult result;
  // The values are matched to the question marks by position, so keyspace must stay ahead of
  // table. The itemId comes from the prepare call on this same connection.
  connection->RawAPI().execute_prepared_cql3_query(result, prepared.itemId, {keyspace, table}, level);
  for (const ICqlRow& row : result.rows) {
    const std::string column = firstColumnText(row, encoding);
    const bool key = isPrimaryKeyColumn(*connection, keyspace, table, description, column);
    columns.push_back(column + (key ? "(*)" : ""));
  }
  return columns;
}

TCatalogList getHBaseColumns(const std::string& table, const std::string& description,
                             const std::shared_ptr<TTransport>& transport) {
  TCatalogList columns;
  if (!transport) return columns;
  apache::hadoop::hbase::thrift::HbaseClient client(std::make_shared<TBinaryProtocol>(transport));
  if (!client.isTableEnabled(table)) return columns;
  // The row key is no column family and so is not among the descriptors; it is added by hand and
  // stands first.
  columns.push_back("rowkey");
  std::map<std::string, apache::hadoop::hbase::thrift::ColumnDescriptor> descriptors;
  client.getColumnDescriptors(descriptors, table);
  const TTextEncoding encoding = connectionTextEncoding(description);
  // The map is sorted by key, so the families come out in the byte order of their names. HBase
  // writes a family as "cf:", which is listed as "cf".
  for (const auto& entry : descriptors) {
    std::string family = bytesToText(entry.first, encoding);
    std::erase(family, ':');
    columns.push_back(family);
  }
  return columns;
}

// A fixed answer that needs no connection. applyChosenField() gives the target "id" of this kind
// special treatment.
TCatalogList getCouchbaseAttributes() { return {"id"}; }
