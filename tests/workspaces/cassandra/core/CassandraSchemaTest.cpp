// The statements and checks of the Cassandra window's keyspace and
// column-family commands.

#include <gtest/gtest.h>

#include "workspaces/widecolumn/core/CassandraSchema.h"

TEST(CassandraSchema, StatementsQuoteListedNamesAndLowerTypedOnes) {
  EXPECT_EQ(createKeyspaceStatement(" Sales ", " {'class': 'SimpleStrategy'} ", true),
            "create keyspace sales WITH replication = {'class': 'SimpleStrategy'} and durable_writes = true");
  EXPECT_EQ(createKeyspaceStatement("s", "{}", false), "create keyspace s WITH replication = {} and durable_writes = false");
  EXPECT_EQ(dropKeyspaceStatement("MyKs"), "drop keyspace \"MyKs\"");
  EXPECT_EQ(dropKeyspaceStatement("myks"), "drop keyspace myks");
  EXPECT_EQ(dropColumnFamilyStatement("My \"T\""), "drop columnfamily \"My \"\"T\"\"\"");
  EXPECT_EQ(truncateStatement("ks", "Cf"), "truncate ks.\"Cf\"");

  struct Case {
    const char *name, *replication;
    bool ok;
  } cases[] = {{"sales", "{}", true},  {"Sales_2", "{}", true}, {"2sales", "{}", false}, {"my-ks", "{}", false},
               {"a b", "{}", false},   {"ks;drop", "{}", false}, {"", "{}", false},     {"ks", " ", false}};
  for (const Case& c : cases) EXPECT_EQ(createKeyspaceCheck(c.name, c.replication).empty(), c.ok) << c.name;
  EXPECT_EQ(createKeyspaceCheck("", "{}"), "Keyspace name is not specified.");
  EXPECT_EQ(createKeyspaceCheck("ks", ""), "Replication strategy options are not specified.");
  EXPECT_EQ(truncateCheck("", "t"), "Keyspace is not selected.");
  EXPECT_EQ(truncateCheck("ks", ""), "Column family is not selected.");
  EXPECT_EQ(truncateCheck("System_Traces", "t"), "Unable to truncate column family in system keyspace.");
  EXPECT_EQ(truncateCheck("system_schema", "t"), "");
}
