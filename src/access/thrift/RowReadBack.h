#pragma once

// The read back of a row write whose answer never came (a time-out, a
// Cancel, a connection that ended while it waited): the row is read by the
// key it was written under, and the write is stored when the row holds what
// it sent. Used by the windows' imports and by the load alike, each on its
// own connection (one that a time-out closed must open again at the next
// call: reconnection on).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "access/bson/TextEncoding.h"
#include "access/thrift/CassandraTypes.h"
#include "access/thrift/RowWriters.h"

class TCassandraConnection;

// Stored: the row holds what the write sent. NotStored: the row is absent
// or holds something else. Unknown: the row could not be read.
enum class TRowReadBack { Stored, NotStored, Unknown };
// Stored as true, NotStored as false, Unknown as nothing.
inline std::optional<bool> rowStored(TRowReadBack back) {
  if (back == TRowReadBack::Unknown) return std::nullopt;
  return back == TRowReadBack::Stored;
}

// A Cassandra row write (insertCass's `sent` columns), read back by its
// primary key: stored when every column it sent holds the value sent,
// compared as a post's read back compares cells (sameCassandraCell: a set
// or map as the server keeps it). `resume`, when given, runs just before
// the read (a window lets its wait go on after a Cancel).
TRowReadBack cassandraRowAsSent(TCassandraConnection& conn, const std::string& keyspace,
                                const std::string& table, TTextEncoding encoding, TConsistencyLevel level,
                                const std::vector<TCassandraSentColumn>& sent,
                                const std::function<void()>& resume = {});

// An HBase row write (insertHBase's `sentKey` and `sent` mutations), read
// back by its key: stored when the row holds every cell as the write sent it
// (a row write is stored whole or not at all). `resume` as above.
TRowReadBack hbaseRowAsSent(apache::hadoop::hbase::thrift::HbaseIf& api, const std::string& table,
                            const std::string& key,
                            const std::vector<apache::hadoop::hbase::thrift::Mutation>& sent,
                            const std::function<void()>& resume = {});
