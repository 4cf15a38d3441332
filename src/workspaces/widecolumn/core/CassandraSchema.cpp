#include "workspaces/widecolumn/core/CassandraSchema.h"

#include <cctype>

#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/TextUtil.h"
#include "workspaces/widecolumn/core/CassandraView.h"

using rudo::thrift::detail::lower;
using rudo::thrift::detail::trim;

bool isPlainCqlName(const std::string& name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name.front()))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::string createKeyspaceCheck(const std::string& name, const std::string& replication) {
  const std::string n = trim(name);
  if (n.empty()) return "Keyspace name is not specified.";
  if (trim(replication).empty()) return "Replication strategy options are not specified.";
  if (!isPlainCqlName(n)) return "Keyspace name may hold only letters, digits and underscores, and starts with a letter.";
  return {};
}

std::string createKeyspaceStatement(const std::string& name, const std::string& replication, bool durableWrites) {
  return "create keyspace " + lower(trim(name)) + " WITH replication = " + trim(replication) +
         (durableWrites ? " and durable_writes = true" : " and durable_writes = false");
}

std::string dropKeyspaceStatement(const std::string& keyspace) { return "drop keyspace " + cqlIdentifier(keyspace); }

std::string dropColumnFamilyStatement(const std::string& columnFamily) {
  return "drop columnfamily " + cqlIdentifier(columnFamily);
}

std::string truncateStatement(const std::string& keyspace, const std::string& columnFamily) {
  return "truncate " + cqlIdentifier(keyspace) + "." + cqlIdentifier(columnFamily);
}

std::string truncateCheck(const std::string& keyspace, const std::string& columnFamily) {
  if (keyspace.empty()) return "Keyspace is not selected.";
  if (columnFamily.empty()) return "Column family is not selected.";
  if (isSystemKeyspace(keyspace)) return "Unable to truncate column family in system keyspace.";
  return {};
}
