#pragma once

// The HBase window's table designer and table commands without a window:
// the family list of the "Create Table" page (one grid row per column
// family, every cell text), the ColumnDescriptor list built from it, the
// truncation of a table, and the description of a picker's data source.

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/bson/TextEncoding.h"

class GridModel;

namespace apache::hadoop::hbase::thrift {
class HbaseIf;
class ColumnDescriptor;
}  // namespace apache::hadoop::hbase::thrift

namespace hbase_view {

// The family list's columns, in this order.
enum THBaseFamilyColumn {
  kFamName, kFamMaxVersions, kFamCompression, kFamInMemory, kFamTimeToLive, kFamBloomFilter, kFamBlockCache,
  kFamColumnCount
};
// "Name", "Max Versions", "Compression", "In Memory?", "Time To Live",
// "Bloom Filter Type", "Block Cache Enabled?".
extern const char* const kHBaseFamilyCaptions[kFamColumnCount];
// The fixed lists of the compression and bloom filter editors.
extern const std::vector<std::string> kHBaseCompressions;   // "GZ", "LZ4", "LZO", "NONE", "SNAPPY"
extern const std::vector<std::string> kHBaseBloomFilters;   // "NONE", "ROW", "ROWCOL"

// One family as the editors hold it.
struct THBaseFamily {
  std::string name;
  int maxVersions = 3;
  std::string compression = "NONE";
  bool inMemory = false;
  int timeToLive = -1;
  std::string bloomFilterType = "NONE";
  bool blockCacheEnabled = true;
};

// Gives the family list its columns (all read-only text but the editors'
// in-place edits, which the window wires).
void setupHBaseFamilyList(GridModel& list);
// Updates the row whose name equals the trimmed name (letter case ignored),
// name included, or adds one at the end; gives its row index. An empty
// trimmed name gives -1 ("Column family name is not provided.").
int putHBaseFamily(GridModel& list, const THBaseFamily& family);
// A row of the list as the editors show it (unknown texts keep their
// defaults' place in the lists to the window).
THBaseFamily hbaseFamilyOfRow(const GridModel& list, int row);

// "Table name is not provided.", "Table must have at least one column
// family." or empty.
std::string hbaseCreateTableError(const std::string& tableName, const GridModel& list);
// One descriptor per row in list order: the name in the encoding, max
// versions and time to live as 32-bit integers (a text that is no such
// number raises std::invalid_argument or std::out_of_range), compression
// and bloom filter as trimmed text, the check boxes true for "True".
std::vector<apache::hadoop::hbase::thrift::ColumnDescriptor> hbaseColumnDescriptors(const GridModel& list,
                                                                                     TTextEncoding encoding);

// A truncation whose re-creation failed: the table is gone, the message
// names its families with every setting, so that it can be created again.
class EHBaseTruncate : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The families and settings of descriptors, one per line: "name: max
// versions 3, compression NONE, in memory False, time to live -1, bloom
// filter NONE, block cache enabled True".
std::string hbaseDescriptorsText(const std::vector<apache::hadoop::hbase::thrift::ColumnDescriptor>& descriptors,
                                 TTextEncoding encoding);
// Reads the table's descriptors, disables and deletes the table and creates
// it again with all of them. A failing re-creation raises EHBaseTruncate
// with the server's message and hbaseDescriptorsText; earlier failures
// reach the caller as they are, but for the reading of the descriptors:
// whatever way it fails, nothing was sent, and it raises "Table <table> was
// not truncated (<reason>).".
//
// A call whose answer did not come (a Cancel, a time-out, the connection
// lost) is settled by reading the table list back: a table found gone after
// its deletion is created again; one found there after its re-creation is
// truncated; otherwise EHBaseTruncate says the table was not truncated
// (and, read back, whether it is disabled now), or that whether it was is
// unknown, with its families where it may be gone.
//
// A call that never went out (the connection had ended and could not open
// again: the server refusing connections) raises "Table <table> was not
// truncated (<reason>)." (with "; the table is disabled now" when its
// disabling was done); the drop, the creation and the compaction say the
// same with "dropped", "created" and "compacted".
//
// `resume`, when given, runs before a read back that settles a call whose
// answer did not come: a window lets its command wait on the server again
// there after the user cancelled the call's wait (resumeServerWaits), so
// that the outcome is read rather than told as unknown.
void truncateHBaseTable(apache::hadoop::hbase::thrift::HbaseIf& api, const std::string& table,
                        TTextEncoding encoding, const std::function<void()>& resume = {});

// A table command whose outcome is not known: its answer did not come and
// the table list could not be read back.
class EHBaseOutcomeUnknown : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Disables and deletes the table; a refusal raises the server's error. A
// call whose answer did not come is settled by reading the table list back:
// gone is dropped; still there raises "Table <name> was not dropped (...)",
// followed by "; the table is disabled now" when it is read back disabled;
// an unreadable list raises EHBaseOutcomeUnknown.
// `resume` as for truncateHBaseTable.
void dropHBaseTable(apache::hadoop::hbase::thrift::HbaseIf& api, const std::string& table,
                    TTextEncoding encoding, const std::function<void()>& resume = {});
// Creates the table; settled as dropHBaseTable: there is created, gone
// raises "Table <name> was not created (...)", unreadable raises
// EHBaseOutcomeUnknown.
void createHBaseTable(apache::hadoop::hbase::thrift::HbaseIf& api, const std::string& table,
                      const std::vector<apache::hadoop::hbase::thrift::ColumnDescriptor>& descriptors,
                      TTextEncoding encoding, const std::function<void()>& resume = {});
// Asks for the table's compaction; a refusal raises the server's error. What
// a compaction did cannot be read back: a call whose answer did not come
// raises EHBaseOutcomeUnknown ("Whether the table <name> was compacted is
// unknown (...).").
void compactHBaseTable(apache::hadoop::hbase::thrift::HbaseIf& api, const std::string& table,
                       TTextEncoding encoding);

// The picker's data source: {"table": trimmed table, "query": trimmed
// query}; false with "HBase table is not specified." without a table.
bool hbasePickerDescription(const std::string& table, const std::string& query, std::string& description,
                            std::string& error);

}  // namespace hbase_view
