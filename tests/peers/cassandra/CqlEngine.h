#pragma once

// The in-memory keyspaces, tables and rows of the Cassandra test server, and
// the small part of CQL 3 it understands:
//   SELECT * | COUNT(*) | col, ... FROM [ks.]table [WHERE col = term AND ...] [LIMIT n]
//   INSERT INTO [ks.]table (cols) VALUES (terms)
//   UPDATE [ks.]table SET col = term, ... WHERE key = term AND ...
//   DELETE [cols] FROM [ks.]table WHERE col = term AND ...
//   CREATE KEYSPACE / CREATE TABLE / DROP KEYSPACE / DROP TABLE / TRUNCATE / USE
// Terms are literals or bind markers (?). The schema tables of the server
// generation given by the release version are served from the live schema:
// system_schema.* above major version 2, system.schema_* otherwise.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CqlValues.h"
#include "cassandra/Cassandra.h"
#include "cassandra/cassandra_constants.h"

namespace peer {

namespace cql = ::org::apache::cassandra;

struct Column {
  std::string name;
  CqlType type;
  std::string kind;  // "partition_key", "clustering" or "regular"
  int position = -1;
};

struct Table {
  std::string keyspace, name;
  std::vector<Column> columns;
  // Primary key bytes -> column name -> value; a missing column is null.
  std::map<std::string, std::map<std::string, std::string>> rows;

  const Column* find(const std::string& column) const;
  std::vector<const Column*> keyColumns() const;
  std::vector<const Column*> selectOrder() const;
};

struct Keyspace {
  std::string name;
  std::string strategyClass = "org.apache.cassandra.locator.SimpleStrategy";
  std::map<std::string, std::string> options{{"replication_factor", "1"}};
  bool durableWrites = true;
  std::map<std::string, Table> tables;
};

// What one client connection has set: its keyspace.
struct Session {
  std::string keyspace;
};

class Engine {
 public:
  explicit Engine(std::string releaseVersion);

  int majorVersion() const { return major_; }
  int collectionWidth() const { return major_ > 2 ? 4 : 2; }

  cql::CqlResult execute(Session& session, const std::string& statement);
  cql::CqlPreparedResult prepare(Session& session, const std::string& statement);
  cql::CqlResult executePrepared(Session& session, int id, const std::vector<std::string>& values);

  void setKeyspace(Session& session, const std::string& keyspace);
  void addKeyspace(const cql::KsDef& def);
  void dropKeyspace(const std::string& keyspace);
  void batchMutate(Session& session,
                   const std::map<std::string, std::map<std::string, std::vector<cql::Mutation>>>& mutations);

  struct Statement;

 private:
  cql::CqlResult run(Session& session, const std::string& text, const std::vector<std::string>& bound);
  Table* userTable(const Session& session, const std::string& keyspace, const std::string& table);
  Table systemTable(const std::string& keyspace, const std::string& table) const;
  bool isSystemKeyspace(const std::string& keyspace) const;

  std::mutex mutex_;
  std::string release_;
  int major_ = 0;
  std::map<std::string, Keyspace> keyspaces_;
  std::map<int, std::string> prepared_;
  int nextPrepared_ = 1;
};

}  // namespace peer
