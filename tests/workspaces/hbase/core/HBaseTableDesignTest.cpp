/*
 * Checks how a grid of column families becomes the descriptors a table is created with, and how
 * truncating a table behaves on a live HBase Thrift server. The first test needs no connection and
 * its steps build on each other: the rows put in early are later read as descriptors, then spoiled
 * by a bad edit. The second compares the server's descriptors before and after a truncate, then
 * makes the peer refuse the next creation and reads the settings out of the error text.
 */
#include <gtest/gtest.h>

#include <hbase/Hbase.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <chrono>
#include <fstream>

#include "platform/grid/GridModel.h"
#include "support/PeerEnv.h"
#include "workspaces/widecolumn/core/HBaseTableDesign.h"

namespace {

namespace hb = apache::hadoop::hbase::thrift;
using namespace apache::thrift;
using namespace hbase_view;

TEST(HBaseDesign, FamiliesAreAddedUpdatedAndTurnedIntoDescriptors) {
  GridModel list;
  setupHBaseFamilyList(list);
  ASSERT_EQ(list.columnCount(), 7);
  EXPECT_EQ(list.columnCaption(6), "Block Cache Enabled?");
  // The name is checked before the families: this list is empty too, yet the blank name is what
  // gets reported.
  EXPECT_EQ(hbaseCreateTableError(" ", list), "Table name is not provided.");
  EXPECT_EQ(hbaseCreateTableError("t", list), "Table must have at least one column family.");
  // The result is the row's index, or -1 for a blank name. The refused call leaves no row behind,
  // since the next family gets index 0.
  EXPECT_EQ(putHBaseFamily(list, THBaseFamily{"  "}), -1);
  EXPECT_EQ(putHBaseFamily(list, THBaseFamily{" cf "}), 0);
  THBaseFamily second{"data", 5, "GZ", true, 3600, "ROWCOL", false};
  EXPECT_EQ(putHBaseFamily(list, second), 1);
  // A name differing only in letter case updates its row, name included.
  THBaseFamily upper{"CF", 1, "SNAPPY", false, -1, "ROW", true};
  EXPECT_EQ(putHBaseFamily(list, upper), 0);
  ASSERT_EQ(list.topRowCount(), 2);
  EXPECT_EQ(hbaseFamilyOfRow(list, 0).name, "CF");
  EXPECT_EQ(hbaseFamilyOfRow(list, 1).timeToLive, 3600);
  EXPECT_TRUE(hbaseFamilyOfRow(list, 1).inMemory);
  EXPECT_EQ(hbaseCreateTableError("t", list), "");

  const auto ds = hbaseColumnDescriptors(list, TTextEncoding::UTF8);
  ASSERT_EQ(ds.size(), 2u);
  EXPECT_EQ(ds[0].name, "CF");
  EXPECT_EQ(ds[0].maxVersions, 1);
  EXPECT_EQ(ds[0].compression, "SNAPPY");
  EXPECT_EQ(ds[0].bloomFilterType, "ROW");
  EXPECT_TRUE(ds[0].blockCacheEnabled);
  EXPECT_EQ(ds[1].timeToLive, 3600);
  EXPECT_TRUE(ds[1].inMemory);
  EXPECT_FALSE(ds[1].blockCacheEnabled);
  // An in-place edit outside the 32-bit range stops the creation.
  list.setValue(list.topRow(1), kFamMaxVersions, Variant::wideText("4294967296"));
  // 4294967296 is 2^32, so cutting it to 32 bits would silently give 0. The throw shows that the
  // value is range-checked instead.
  EXPECT_THROW(hbaseColumnDescriptors(list, TTextEncoding::UTF8), std::out_of_range);

  std::string description, error;
  EXPECT_FALSE(hbasePickerDescription("", "x", description, error));
  EXPECT_EQ(error, "HBase table is not specified.");
  EXPECT_TRUE(hbasePickerDescription(" t ", " PrefixFilter('a') ", description, error));
  EXPECT_EQ(description, R"x({"table":"t","query":"PrefixFilter('a')"})x");
}

TEST(HBaseDesign, TruncateKeepsEverySettingAndReportsAFailedRecreation) {
  auto transport = std::make_shared<transport::TFramedTransport>(
      std::make_shared<transport::TSocket>("127.0.0.1", rudo::test::peerPort("hbase")));
  transport->open();
  hb::HbaseClient api(std::make_shared<protocol::TBinaryProtocol>(transport));
  const std::string table =
      std::string("truncate_")
          .append(std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  // The second family sets only its compression, so settings left at their defaults take part in
  // the comparison as well.
  std::vector<hb::ColumnDescriptor> ds(2);
  ds[0].name = "a:";
  ds[0].maxVersions = 7;
  ds[0].inMemory = true;
  ds[0].timeToLive = 60;
  ds[0].bloomFilterType = "ROW";
  ds[0].blockCacheEnabled = false;
  ds[1].name = "b:";
  ds[1].compression = "GZ";
  api.createTable(table, ds);
  hb::Mutation m;
  m.column = "a:x";
  m.value = "v";
  api.mutateRow(table, "r", {m}, {});

  std::map<std::string, hb::ColumnDescriptor> before, after;
  // The reference is what the server reports, not ds, so anything the server fills in or rewrites
  // on creation is the same on both sides.
  api.getColumnDescriptors(before, table);
  truncateHBaseTable(api, table, TTextEncoding::UTF8);
  api.getColumnDescriptors(after, table);
  EXPECT_EQ(after, before);
  std::vector<hb::TRowResult> rows;
  const int32_t id = api.scannerOpen(table, "", {}, {});
  api.scannerGet(rows, id);
  api.scannerClose(id);
  EXPECT_TRUE(rows.empty());

  // The next creation fails: the report names the families and settings.
  std::ofstream(rudo::test::peerValue("hbase", "state") + "/fail-next-create") << "";
  // The marker file exists by now, because the temporary stream that made it closed at the end of
  // its own statement.
  try {
    truncateHBaseTable(api, table, TTextEncoding::UTF8);
    FAIL() << "no error";
  } catch (const EHBaseTruncate& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("creation refused for the test"), std::string::npos) << text;
    // The compression comes from the server's earlier answer because ds[0] never set one. The
    // other values are those given above.
    EXPECT_NE(text.find("a: max versions 7, compression " + before["a:"].compression +
                        ", in memory True, time to live 60, bloom filter ROW, block cache enabled False"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("b: max versions"), std::string::npos) << text;
  }
  transport->close();
}

}  // namespace
