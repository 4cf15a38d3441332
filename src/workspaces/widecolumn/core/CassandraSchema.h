#pragma once

// The Cassandra window's keyspace and column-family commands without a
// window: their checks and statements. Names read from the server's lists go
// into statements exactly as listed (quoted where CQL needs it); names the
// user types for new objects are taken in lower case and must be plain
// identifiers.

#include <string>

// True for a name of letters, digits and "_" that starts with a letter.
bool isPlainCqlName(const std::string& name);

// The checks of "Create Keyspace", in order; empty text when it may run.
std::string createKeyspaceCheck(const std::string& name, const std::string& replication);
// "create keyspace <name> WITH replication = <replication> and durable_writes = true|false"
// (the name trimmed and in lower case, the replication text trimmed).
std::string createKeyspaceStatement(const std::string& name, const std::string& replication, bool durableWrites);
// "drop keyspace <keyspace>", the name as listed.
std::string dropKeyspaceStatement(const std::string& keyspace);
// "drop columnfamily <column family>", the name as listed.
std::string dropColumnFamilyStatement(const std::string& columnFamily);
// "truncate <keyspace>.<column family>", the names as listed.
std::string truncateStatement(const std::string& keyspace, const std::string& columnFamily);
// The checks of "Truncate Column Family"; empty text when it may run.
std::string truncateCheck(const std::string& keyspace, const std::string& columnFamily);
