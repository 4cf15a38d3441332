#pragma once

// What the project window learns from its source and target databases while
// a project is edited, without any widget: the live catalog connections of
// one side, the connectivity test of a side, the target-object listers (one
// per database kind) and the column catalogs of the mapping.
//
// Every routine takes the connectors' show-dialogs flag and their dialogs:
// the window passes its error dialog, the batch load start runs them with the
// flag clear. Errors of a query or a protocol call inside a lister or a
// column catalog are raised to the caller; a lister frees its own connection
// first.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/connect/ConnectDialogs.h"

class TMongo;
class TOraSession;
class TCassandraConnection;
class THttpCli;
class TSslHttpCli;

namespace apache::thrift::transport {
class TTransport;
}

using TCatalogList = std::vector<std::string>;

// The catalog connections of one side of a project; at most one kind is
// open at a time, an empty member is a connection that is not open.
struct TCatalogConnections {
  TCatalogConnections();
  ~TCatalogConnections();
  TCatalogConnections(const TCatalogConnections&) = delete;
  TCatalogConnections& operator=(const TCatalogConnections&) = delete;

  std::unique_ptr<TMongo> mongoDB;
  std::unique_ptr<TOraSession> oracle;
  std::unique_ptr<TCassandraConnection> cassandra;
  std::shared_ptr<apache::thrift::transport::TTransport> hbaseTransport;
  std::unique_ptr<THttpCli> couchDB;
  std::unique_ptr<TSslHttpCli> couchDBSsl;
  std::unique_ptr<THttpCli> couchbase;
  std::unique_ptr<TSslHttpCli> couchbaseSsl;
  std::string couchBaseURL, couchBaseRestURL;
  // The window's last opening of this side was cancelled: what the side's
  // servers offer is not known until it is opened again.
  bool openCancelled = false;

  // Closes and frees every open connection.
  void release();
  // Replaces the connection from the side's kind and description: an empty
  // kind and "JSON File" change nothing; otherwise every open connection is
  // released and the kind's connector fills its member (a failure leaves it
  // empty; the connector has shown why when asked to). Another kind opens
  // nothing.
  void open(const std::string& kind, const std::string& description, bool showDialogs,
            IConnectDialogs* dialogs);
  // Releases every open connection and takes those of `other` (opened
  // elsewhere, e.g. on a worker), which is left empty.
  void takeFrom(TCatalogConnections& other);

  // How a window waits on a blocking step of a connection (false when the
  // user cancelled it, after `abort` has ended it), and on a request of an
  // HTTP client (a cancelled one raises).
  using TStepWaiter = std::function<bool(const std::function<void()>& step, const std::function<void()>& abort)>;
  using THttpWaiter = std::function<void(const std::function<void()>& request, const std::function<void()>& abort)>;
  // Every later call on the open connections (column lists, field lists,
  // row counts) runs through the waiters: `step` for the Oracle, MongoDB,
  // Cassandra and HBase connections, `http` for the CouchDB and Couchbase
  // clients. A MongoDB, Cassandra or HBase connection that a Cancel (or a
  // time-out) closed opens again at its next call.
  void waitThrough(const TStepWaiter& step, const THttpWaiter& http);
};

// The connectivity test of one side: an empty text on success and for
// "JSON File"; "Unable to connect to <kind> database." when the connector
// gave no connection; "Unknown database type." for another kind; an
// exception's message followed by ".".
std::string testConnection(const std::string& kind, const std::string& description, bool showDialogs,
                           IConnectDialogs* dialogs);

// Target-object listers: each opens a connection of its own from the
// description, appends the names in the server's order and frees it. A
// description that is no JSON object, or a connection that does not open,
// lists nothing.
//   Oracle: the tables of "user_tables".
void listOracleTables(TCatalogList& items, const std::string& description, bool showDialogs,
                      IConnectDialogs* dialogs);
//   MongoDB: the collections of the description's "database": through the
//   MongoDB shell for servers of 3.0 and later (its error text in a dialog
//   when it gives no list), else from "system.namespaces" without the
//   system collections and index namespaces.
void listMongoDBCollections(TCatalogList& items, const std::string& description, bool showDialogs,
                            IConnectDialogs* dialogs);
//   Cassandra: "keyspace.table" of every table outside the system keyspaces.
void listCassandraTables(TCatalogList& items, const std::string& description, bool showDialogs,
                         IConnectDialogs* dialogs);
//   HBase: the table names (a transport of its own; one that does not open
//   lists nothing and shows nothing).
void listHBaseTables(TCatalogList& items, const std::string& description, bool showDialogs,
                     IConnectDialogs* dialogs);
//   CouchDB: "/_all_dbs" without "_replicator" and "_users".
void listCouchDBDatabases(TCatalogList& items, const std::string& description, bool showDialogs,
                          IConnectDialogs* dialogs);
//   Couchbase: the "name" of every bucket of "/pools/default/buckets".
void listCouchbaseBuckets(TCatalogList& items, const std::string& description, bool showDialogs,
                          IConnectDialogs* dialogs);
// The lister of a kind; nothing for "JSON File" and unknown kinds.
void listTargetObjects(const std::string& kind, TCatalogList& items, const std::string& description,
                       bool showDialogs, IConnectDialogs* dialogs);

// Column catalogs: a column that must receive a value carries "(*)" right
// after its name. Without a connection the list is empty.
//   The columns of an Oracle table (the name is looked up in upper case).
TCatalogList getOracleColumns(TOraSession* session, const std::string& table);
//   The columns of the Cassandra table "keyspace.table" (a name without "."
//   is a table of the empty keyspace); keys are partition and clustering
//   key columns. The description gives the read level and the encoding.
TCatalogList getCassandraColumns(const std::string& name, const std::string& description,
                                 TCassandraConnection* connection);
//   "rowkey" and the column families (without ":") of an enabled HBase
//   table; a disabled table gives nothing.
TCatalogList getHBaseColumns(const std::string& table, const std::string& description,
                             const std::shared_ptr<apache::thrift::transport::TTransport>& transport);
//   The single name "id".
TCatalogList getCouchbaseAttributes();
