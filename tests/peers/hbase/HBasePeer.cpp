// In-memory HBase Thrift gateway (first-generation interface) for the tests,
// generated from the program's own IDL (framed transport, binary protocol).
//
//   rudo_peer_hbase --port N [--state DIR]
//
// Holds tables with their column families, rows of "family:qualifier" cells
// and scanners. Filter strings understood by scanners: PrefixFilter('p'),
// RowFilter(=, 'binary:k'), SingleColumnValueFilter('f', 'q', =|!=,
// 'binary:v'), a quote inside a literal doubled, joined by AND or OR
// (evaluated left to right); any other filter is refused like a gateway refuses a filter it cannot parse.
//
// Controls in the state folder: "fail-next-create" (see createTable);
// "refuse-write" holding a text refuses with an IOError, and
// "refuse-write-illegal" with an IllegalArgument, every mutateRow and
// deleteAllRow whose row key or a mutation's value holds that text, until
// the file is taken away.

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hbase/Hbase.h"

namespace hb = ::apache::hadoop::hbase::thrift;

namespace {

// The rows are ordered by key, which range scans depend on. A row without cells is not kept:
// mutateRow removes it again. A descriptor's own name ends in a colon, although its key here has
// none.
struct Table {
  std::map<std::string, hb::ColumnDescriptor> families;  // family name (no colon) -> descriptor
  bool enabled = true;
  std::map<std::string, std::map<std::string, hb::TCell>> rows;  // row -> "family:qualifier" -> cell
};

// A snapshot: open copies the matching rows, so later writes, or the deletion of the table, do not
// change what the scanner returns. The index next points at the first row not yet handed out.
struct Scanner {
  std::vector<hb::TRowResult> rows;
  size_t next = 0;
};

// Builds the exception without throwing it, so that the throw stays visible at the place of the
// check.
hb::IOError ioError(const std::string& message) {
  hb::IOError e;
  e.message = message;
  return e;
}

hb::IllegalArgument illegal(const std::string& message) {
  hb::IllegalArgument e;
  e.message = message;
  return e;
}

// Without a colon, find gives npos and substr takes the whole string, so "cf", "cf:" and "cf:q"
// all give "cf".
std::string familyOf(const std::string& column) { return column.substr(0, column.find(':')); }

// One filter clause; a row passes when the clause holds.
using Clause = std::function<bool(const std::string& row, const std::map<std::string, hb::TCell>& cells)>;

// Tries the three known shapes in turn, each against the whole text, so anything left over around
// a clause makes it fail. The returned function owns copies of its operands, because the match
// results and the text do not outlive this call.
Clause parseClause(const std::string& text) {
  std::smatch m;
  // a literal is quoted with single quotes; a quote inside it is doubled
  static const std::regex prefix(R"(^\s*PrefixFilter\s*\(\s*'((?:[^']|'')*)'\s*\)\s*$)");
  static const std::regex rowFilter(R"(^\s*RowFilter\s*\(\s*=\s*,\s*'binary:((?:[^']|'')*)'\s*\)\s*$)");
  static const std::regex valueFilter(
      R"(^\s*SingleColumnValueFilter\s*\(\s*'((?:[^']|'')*)'\s*,\s*'((?:[^']|'')*)'\s*,\s*(=|!=)\s*,\s*'binary:((?:[^']|'')*)'\s*\)\s*$)");
  // Reads a capture group of the latest match and undoes the doubling of quotes. The patterns let
  // quotes into a literal only in pairs, so the character after a quote is its twin and can be
  // skipped: it''s becomes it's.
  const auto literal = [&m](int n) {
    std::string out;
    const std::string in = m[n];
    for (size_t i = 0; i < in.size(); ++i) {
      out += in[i];
      if (in[i] == '\'') ++i;
    }
    return out;
  };
  if (std::regex_match(text, m, prefix)) {
    const std::string p = literal(1);
    // rfind with position 0 compares at the start of the key only, and an empty prefix passes each
    // row.
    return [p](const std::string& row, const auto&) { return row.rfind(p, 0) == 0; };
  }
  if (std::regex_match(text, m, rowFilter)) {
    const std::string k = literal(1);
    return [k](const std::string& row, const auto&) { return row == k; };
  }
  if (std::regex_match(text, m, valueFilter)) {
    const std::string column = literal(1) + ":" + literal(2);
    const bool equal = m[3] == "=";
    const std::string value = literal(4);
    return [=](const std::string&, const std::map<std::string, hb::TCell>& cells) {
      auto it = cells.find(column);
      if (it == cells.end()) return true;  // rows without the column pass, as HBase does by default
      // One comparison serves both operators: with != and an equal value it is true == false, so
      // the row is dropped.
      return (it->second.value == value) == equal;
    };
  }
  throw ioError("org.apache.hadoop.hbase.DoNotRetryIOException: Incorrect filter string " + text);
}

// Splits the text at AND and OR standing between whitespace and parses each piece as a clause.
// There is always one clause more than there are operators, so clauses[0] exists even when the
// text has no joiner.
Clause parseFilter(const std::string& text) {
  static const std::regex joiner(R"(\s(AND|OR)\s)");
  std::vector<Clause> clauses;
  std::vector<std::string> ops;
  size_t start = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), joiner); it != std::sregex_iterator(); ++it) {
    clauses.push_back(parseClause(text.substr(start, it->position() - start)));
    ops.push_back((*it)[1]);
    start = it->position() + it->length();
  }
  clauses.push_back(parseClause(text.substr(start)));
  return [clauses, ops](const std::string& row, const std::map<std::string, hb::TCell>& cells) {
    bool result = clauses[0](row, cells);
    // There is no precedence: A OR B AND C is evaluated as (A OR B) AND C. With A true and C
    // false, the row is dropped.
    for (size_t i = 0; i < ops.size(); ++i)
      result =
          ops[i] == "AND" ? (result && clauses[i + 1](row, cells)) : (result || clauses[i + 1](row, cells));
    return result;
  };
}

// The gateway's handler, shared by the threads of all connections. One mutex guards the tables and
// the scanners. The public methods take it, apart from scannerGet, which leaves that to
// scannerGetList; the private helpers expect it to be held already. It is not recursive, so a
// method holding it must not call another that locks.
class Store : public hb::HbaseIf {
 public:
  explicit Store(std::string state) : state_(std::move(state)) {}

  // Has to come before deleteTable, which refuses a table that is still enabled. From then on,
  // open refuses new scans of the table, while scanners already open go on with their copies.
  void disableTable(const std::string& name) override {
    std::lock_guard lock(mutex_);
    table(name).enabled = false;
  }

  bool isTableEnabled(const std::string& name) override {
    std::lock_guard lock(mutex_);
    return table(name).enabled;
  }

  void getTableNames(std::vector<std::string>& names) override {
    std::lock_guard lock(mutex_);
    for (const auto& [name, t] : tables_) names.push_back(name);
  }

  void getColumnDescriptors(std::map<std::string, hb::ColumnDescriptor>& out,
                            const std::string& name) override {
    std::lock_guard lock(mutex_);
    // The keys handed to the client carry the trailing colon, unlike those of the stored map.
    for (const auto& [family, descriptor] : table(name).families) out[family + ":"] = descriptor;
  }

  void createTable(const std::string& name, const std::vector<hb::ColumnDescriptor>& families) override {
    std::lock_guard lock(mutex_);
    // A test makes the next creation fail with a file "fail-next-create" in
    // the state folder (taken away by that failure).
    if (!state_.empty() && std::remove((state_ + "/fail-next-create").c_str()) == 0)
      throw ioError("org.apache.hadoop.hbase.MasterNotRunningException: creation refused for the test");
    if (name.empty()) throw illegal("Table name must not be empty");
    if (tables_.count(name)) {
      // A type of its own, so that a client can tell an existing table from other failures.
      hb::AlreadyExists e;
      e.message = "table name already in use";
      throw e;
    }
    if (families.empty()) throw illegal("Table should have at least one column family.");
    Table t;
    // Works on a copy of each descriptor because the name is normalised: "cf" and "cf:" are both
    // stored under "cf" with the name "cf:". If a family is given twice, the last descriptor
    // stays.
    for (auto d : families) {
      const std::string family = familyOf(d.name);
      if (family.empty()) throw illegal("Family name must not be empty");
      d.name = family + ":";
      t.families[family] = d;
    }
    // The table is entered only after all families were accepted, so a refused creation leaves
    // nothing behind.
    tables_[name] = std::move(t);
  }

  void compact(const std::string& name) override {
    std::lock_guard lock(mutex_);
    // There is nothing to compact in memory; the lookup is there to make an unknown table fail.
    table(name);
  }

  void deleteTable(const std::string& name) override {
    std::lock_guard lock(mutex_);
    if (table(name).enabled) throw ioError("org.apache.hadoop.hbase.TableNotDisabledException: " + name);
    tables_.erase(name);
  }

  void mutateRow(const std::string& name, const std::string& row, const std::vector<hb::Mutation>& mutations,
                 const std::map<std::string, std::string>&) override {
    std::lock_guard lock(mutex_);
    Table& t = table(name);
    if (row.empty()) throw illegal("Row length is 0");
    // All checks come before the first change, so a refused call leaves the row as it was, even if
    // only the last of several mutations names an unknown family.
    refuseWhenAsked(row, mutations);
    for (const auto& m : mutations)
      if (!t.families.count(familyOf(m.column)))
        throw ioError("org.apache.hadoop.hbase.regionserver.NoSuchColumnFamilyException: Column family " +
                      familyOf(m.column) + " does not exist in region " + name);
    // Taken once, so all cells written by one call carry the same timestamp.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Creates the row if it is missing, even when only deletions follow; the check at the end
    // removes it again in that case.
    auto& cells = t.rows[row];
    for (const auto& m : mutations) {
      // A bare family name stands for the column with an empty qualifier, so "cf" becomes "cf:".
      // Writes and deletions share this form, so both reach the same cell.
      const std::string column = m.column.find(':') == std::string::npos ? m.column + ":" : m.column;
      if (m.isDelete) {
        cells.erase(column);
      } else {
        hb::TCell cell;
        cell.value = m.value;
        cell.timestamp = now;
        cells[column] = cell;
      }
    }
    if (cells.empty()) t.rows.erase(row);
  }

  void getRow(std::vector<hb::TRowResult>& out, const std::string& name, const std::string& row,
              const std::map<std::string, std::string>&) override {
    std::lock_guard lock(mutex_);
    Table& t = table(name);
    const auto it = t.rows.find(row);
    // An unknown row gives an empty list, not an error. The empty column list selects all cells.
    if (it != t.rows.end()) out.push_back(result(row, it->second, {}, false));
  }

  void deleteAllRow(const std::string& name, const std::string& row,
                    const std::map<std::string, std::string>&) override {
    std::lock_guard lock(mutex_);
    Table& t = table(name);
    // There are no mutations to look at here, so only the row key can match a control text.
    // Deleting a row that does not exist succeeds without effect.
    refuseWhenAsked(row, {});
    t.rows.erase(row);
  }

  int32_t scannerOpenWithScan(const std::string& name, const hb::TScan& scan,
                              const std::map<std::string, std::string>&) override {
    std::lock_guard lock(mutex_);
    Clause filter;
    // The filter is parsed before the table is looked up, so a bad filter string is reported
    // first. Without one the function object stays empty, which open takes to mean that each row
    // passes.
    if (scan.__isset.filterString && !scan.filterString.empty()) filter = parseFilter(scan.filterString);
    // Unset fields become empty values, and open reads those as no limit: from the first row, to
    // the last, with all columns.
    return open(name, scan.__isset.startRow ? scan.startRow : "", scan.__isset.stopRow ? scan.stopRow : "",
                scan.__isset.columns ? scan.columns : std::vector<std::string>{}, filter,
                scan.__isset.sortColumns && scan.sortColumns);
  }

  int32_t scannerOpen(const std::string& name, const std::string& startRow,
                      const std::vector<std::string>& columns,
                      const std::map<std::string, std::string>&) override {
    std::lock_guard lock(mutex_);
    return open(name, startRow, "", columns, {}, false);
  }

  // Takes no lock itself, since scannerGetList locks the same mutex and a second lock in one
  // thread would hang.
  void scannerGet(std::vector<hb::TRowResult>& out, const int32_t id) override { scannerGetList(out, id, 1); }

  void scannerGetList(std::vector<hb::TRowResult>& out, const int32_t id, const int32_t count) override {
    std::lock_guard lock(mutex_);
    Scanner& s = scanner(id);
    // Moves the scanner on by the rows handed out. Once they are used up, further calls give an
    // empty list, which is how a client sees the end; the scanner stays until it is closed.
    for (int32_t i = 0; i < count && s.next < s.rows.size(); ++i) out.push_back(s.rows[s.next++]);
  }

  void scannerClose(const int32_t id) override {
    std::lock_guard lock(mutex_);
    // Throws for an unknown id, so closing a scanner twice is refused.
    scanner(id);
    scanners_.erase(id);
  }

 private:
  // The text of a control file in the state folder, or empty.
  std::string control(const char* file) const {
    if (state_.empty()) return {};
    // Opened afresh for each write, so a test can add or remove the file while the server runs.
    // The content is used byte for byte, so a newline at its end is part of the text to match.
    std::ifstream in(state_ + "/" + file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
  }

  // A write the test asked to be refused (see the file's head).
  void refuseWhenAsked(const std::string& row, const std::vector<hb::Mutation>& mutations) const {
    const auto holds = [&](const std::string& text) {
      // An empty text is found in any string, so without this line an absent control file would
      // refuse each write.
      if (text.empty()) return false;
      if (row.find(text) != std::string::npos) return true;
      for (const auto& m : mutations)
        if (m.value.find(text) != std::string::npos) return true;
      return false;
    };
    // This file is consulted first, so its IOError wins when both texts match.
    if (holds(control("refuse-write"))) throw ioError("java.io.IOException: write refused for the test");
    if (holds(control("refuse-write-illegal"))) throw illegal("write refused for the test");
  }

  // The reference points into the map and stays good only until that table is erased, so callers
  // use it under the lock they hold.
  Table& table(const std::string& name) {
    auto it = tables_.find(name);
    if (it == tables_.end()) throw ioError("org.apache.hadoop.hbase.TableNotFoundException: " + name);
    return it->second;
  }

  Scanner& scanner(int32_t id) {
    auto it = scanners_.find(id);
    if (it == scanners_.end()) throw illegal(std::string("No such scanner ").append(std::to_string(id)));
    return it->second;
  }

  // Copies the chosen cells of a row into a reply. Only one of the two optional fields is filled,
  // and the setters also mark it as present, without which Thrift would not send it.
  static hb::TRowResult result(const std::string& row, const std::map<std::string, hb::TCell>& cells,
                               const std::vector<std::string>& columns, bool sorted) {
    hb::TRowResult r;
    r.row = row;
    std::map<std::string, hb::TCell> chosen;
    // A requested "family" or "family:" takes the whole family, "family:qualifier" one column.
    auto wanted = [&](const std::string& column) {
      if (columns.empty()) return true;
      for (const auto& c : columns) {
        const bool wholeFamily = c.find(':') == std::string::npos || c.back() == ':';
        // With "cf" or "cf:" requested, cf:a and cf:b are both taken; with "cf:a", only that
        // column.
        if (wholeFamily ? familyOf(c) == familyOf(column) : c == column) return true;
      }
      return false;
    };
    for (const auto& [column, cell] : cells)
      if (wanted(column)) chosen[column] = cell;
    if (sorted) {
      std::vector<hb::TColumn> list;
      // The map is walked in the order of column names, which gives the list its sorting.
      for (const auto& [column, cell] : chosen) {
        hb::TColumn c;
        c.columnName = column;
        c.cell = cell;
        list.push_back(c);
      }
      r.__set_sortedColumns(list);
    } else {
      r.__set_columns(chosen);
    }
    return r;
  }

  // Runs the whole scan at once and stores the outcome under a new id. The start row is included
  // and the stop row is not: with rows a, b and c, start b and stop c give only b.
  int32_t open(const std::string& name, const std::string& start, const std::string& stop,
               const std::vector<std::string>& columns, const Clause& filter, bool sorted) {
    Table& t = table(name);
    if (!t.enabled) throw ioError("org.apache.hadoop.hbase.TableNotEnabledException: " + name);
    Scanner s;
    for (auto it = t.rows.lower_bound(start); it != t.rows.end(); ++it) {
      if (!stop.empty() && it->first >= stop) break;
      // The filter sees all cells of the row, so it can test a column that the client did not ask
      // to get back.
      if (filter && !filter(it->first, it->second)) continue;
      s.rows.push_back(result(it->first, it->second, columns, sorted));
    }
    // Ids start at 1 and are not given out again after a close, so an old id cannot reach a newer
    // scanner.
    const int32_t id = nextScanner_++;
    scanners_[id] = std::move(s);
    return id;
  }

  std::string state_;  // the peer's state folder, or empty
  std::mutex mutex_;
  std::map<std::string, Table> tables_;
  std::map<int32_t, Scanner> scanners_;
  int32_t nextScanner_ = 1;
};

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string state;
  // Arguments are read in pairs of name and value. Unknown names are passed over, and the last
  // value of a repeated name counts.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--port") port = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--state") state = argv[i + 1];
  }
  // atoi gives 0 for text that does not begin with a number, so a missing port and an unreadable
  // one both end here.
  if (port <= 0) {
    std::cerr << "usage: " << argv[0] << " --port N [--state DIR]\n";
    return 2;
  }
  using namespace apache::thrift;
  auto store = std::make_shared<Store>(state);
  // All connections share the one store, each served on a thread of its own. A client has to use
  // the same framed transport and binary protocol, or its messages cannot be read.
  server::TThreadedServer server(std::make_shared<hb::HbaseProcessor>(store),
                                 std::make_shared<transport::TServerSocket>("127.0.0.1", port),
                                 std::make_shared<transport::TFramedTransportFactory>(),
                                 std::make_shared<protocol::TBinaryProtocolFactory>());
  // std::endl flushes the line before serve() blocks; otherwise it could stay in the buffer when
  // the output goes to a pipe. The port is opened only inside serve(), just after this line
  // appears.
  std::cout << "hbase test server on 127.0.0.1:" << port << std::endl;
  server.serve();
  return 0;
}
