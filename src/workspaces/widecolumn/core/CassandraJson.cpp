#include "workspaces/widecolumn/core/CassandraJson.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/ReadableJsonLayout.h"
#include "access/bson/Variant.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/CqlCodec.h"
#include "access/thrift/RowWriters.h"
#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/TextUtil.h"
#include "shell/core/JSONFileReader.h"
#include "shell/core/CellTyping.h"
#include "shell/core/JSONText.h"
#include "shell/core/ProgressPercent.h"
#include "workspaces/widecolumn/core/CassandraSchema.h"
#include "workspaces/widecolumn/core/CassandraView.h"

using json = nlohmann::ordered_json;
using rudo::thrift::detail::lower;
using rudo::thrift::detail::sameText;
using rudo::thrift::detail::trim;

namespace {

// The server's reason for a refusal when it gave one, else the message.
std::string serverMessage(const std::exception& e) {
  if (auto* x = dynamic_cast<const cassandra::InvalidRequestException*>(&e)) return x->why;
  return e.what();
}

std::string qualifiedName(const std::string& keyspace, const std::string& columnFamily) {
  return cqlIdentifier(keyspace) + "." + cqlIdentifier(columnFamily);
}

bool isCollectionType(const std::string& type) {
  const std::string t = lower(type);
  return t.find("map<") != std::string::npos || t.find("set<") != std::string::npos ||
         t.find("list<") != std::string::npos;
}

}  // namespace

// ---- Import ----------------------------------------------------------------------

std::string cassandraImportCheck(const std::string& keyspace, const std::string& columnFamily) {
  if (trim(keyspace).empty()) return "Keyspace is not specified.";
  if (trim(columnFamily).empty()) return "Column family is not selected.";
  if (isSystemKeyspace(keyspace)) return "Unable to load data to system keyspace.";
  return {};
}

std::string cassandraImportDoneText(int64_t count, const std::string& keyspace,
                                    const std::string& columnFamily) {
  return std::to_string(count) + " rows have been imported to column family  " + keyspace + "." +
         columnFamily;
}

std::string cassandraImportDoneText(const TCassandraJsonResult& result, const std::string& keyspace,
                                    const std::string& columnFamily) {
  std::string text = cassandraImportDoneText(result.done, keyspace, columnFamily);
  if (result.unknownCount == 0) return text;
  text += "\r\n" + std::to_string(result.unknownCount) +
          (result.unknownCount == 1 ? " member was" : " members were") +
          " left out because no column of the column family has its name: ";
  for (size_t i = 0; i < result.unknownMembers.size(); ++i) text += (i ? ", " : "") + result.unknownMembers[i];
  return text;
}

namespace {

// Binds a document's members to the column family's columns: the exact name
// first, else the one that differs only in letter case; the others are left
// out and recorded in the result.
class TImportColumns {
 public:
  explicit TImportColumns(std::vector<std::string> columns) : FColumns(std::move(columns)) {}

  IBSONObject bind(const IBSONObject& document, TCassandraJsonResult& result) const {
    IBSONObject out = TBSONObject::Create();
    for (int i = 0; i < document->Count(); ++i) {
      const TBSONItem* item = document->GetItem(i);
      const std::string name = trim(item->Name());
      const std::string* column = find(name);
      if (!column) {
        ++result.unknownCount;
        if (std::find(result.unknownMembers.begin(), result.unknownMembers.end(), item->Name()) ==
            result.unknownMembers.end())
          result.unknownMembers.push_back(item->Name());
        continue;
      }
      out->Put(*column, item->Value());
    }
    return out;
  }

 private:
  const std::string* find(const std::string& name) const {
    for (const std::string& c : FColumns)
      if (c == name) return &c;
    const std::string folded = lower(name);
    for (const std::string& c : FColumns)
      if (lower(c) == folded) return &c;
    return nullptr;
  }

  std::vector<std::string> FColumns;
};

}  // namespace

TCassandraJsonResult importCassandraJsonFile(TCassandraConnection& conn, const std::string& keyspace,
                                             const std::string& columnFamily, TTextEncoding encoding,
                                             TConsistencyLevel writeLevel, const std::string& path,
                                             IExportProgress* progress, int64_t chunkSize) {
  TCassandraJsonResult result;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    result.error = "The file cannot be read: " + path + " (" + std::strerror(errno) + ")";
    return result;
  }
  file.seekg(0, std::ios::end);
  const int64_t size = static_cast<int64_t>(file.tellg());
  file.seekg(0);
  std::vector<std::string> names;
  try {
    for (const auto& column : readColumnFamilyDesign(conn, keyspace, columnFamily, cassandra::ConsistencyLevel::ONE))
      names.push_back(column.name);
  } catch (const std::exception& e) {
    result.error = serverMessage(e);
    return result;
  }
  const TImportColumns columns(std::move(names));
  TJSONFileSplitter splitter(file, 0, encoding, chunkSize, std::min<int64_t>(chunkSize, 65536));
  std::string text;
  while (true) {
    try {
      if (!splitter.next(text)) break;
    } catch (const EJSONFileError&) {
      result.error = "Unable to parse text " + splitter.skipError();
      break;
    }
    IBSONObject document;
    try {
      document = jsonTextToBson(text, true);
    } catch (const std::exception&) {
      result.error = "Unable to parse text " + text;
      break;
    }
    try {
      result.done += insertCass(conn, keyspace, writeLevel, columns.bind(document, result), columnFamily, encoding);
    } catch (const std::exception& e) {
      result.error = serverMessage(e);
      break;
    }
    if (progress &&
        !progress->exportProgress(result.done, 0, progressPercent(splitter.position(), size),
                                  "Import Progress :: " + std::to_string(result.done) + " rows imported.")) {
      result.cancelled = true;
      break;
    }
  }
  result.written = result.done;
  return result;
}

// ---- Export ----------------------------------------------------------------------

int64_t cassandraRowCount(TCassandraConnection& conn, const std::string& keyspace,
                          const std::string& columnFamily, TConsistencyLevel readLevel) {
  try {
    cassandra::CqlResult result;
    conn.RawAPI().execute_cql3_query(result, "select count(*) from " + qualifiedName(keyspace, columnFamily),
                                     cassandra::Compression::NONE, readLevel);
    if (result.rows.empty() || result.rows.front().columns.empty()) return 0;
    const std::string& bytes = result.rows.front().columns.front().value;
    if (bytes.size() != 8) return 0;
    uint64_t v = 0;
    for (unsigned char c : bytes) v = (v << 8) | c;
    return static_cast<int64_t>(v);
  } catch (const std::exception&) {
    return 0;  // a count that fails (or times out) exports without a limit
  }
}

namespace {

// A double or float column's value as the shortest text that reads back to
// the same value ("." as the decimal point); empty for any other column.
std::string exactFloatText(const cassandra::CqlRow& row, const std::string& name, const std::string& type) {
  const std::string t = lower(trim(type));
  if (t != "double" && t != "float") return {};
  for (const auto& c : row.columns) {
    if (!sameText(c.name, name)) continue;
    char buf[64];
    std::to_chars_result r{};
    if (t == "double" && c.value.size() == 8)
      r = std::to_chars(buf, buf + sizeof buf, rudo::thrift::detail::decodeDouble(c.value));
    else if (t == "float" && c.value.size() == 4)
      r = std::to_chars(buf, buf + sizeof buf, rudo::thrift::detail::decodeFloat(c.value));
    else
      return {};
    return std::string(buf, r.ptr);
  }
  return {};
}

}  // namespace

json cassandraRowDocument(const cassandra::CqlRow& row, const std::vector<std::string>& names,
                          const std::vector<std::string>& types, TTextEncoding encoding, int fieldWidth) {
  json document = json::object();
  auto& members = *document.get_ptr<json::object_t*>();
  for (size_t i = 0; i < names.size() && i < types.size(); ++i) {
    // Doubles and floats with every digit they hold, not the grid's six decimals.
    if (std::string exact = exactFloatText(row, names[i], types[i]); !exact.empty()) {
      members.emplace_back(names[i], std::move(exact));
      continue;
    }
    std::string text = getCqlColumnText(row, names[i], encoding, types[i], fieldWidth);
    if (text.empty()) continue;
    // JSON text (an object or a list) is nested, but never a collection's text.
    if (!isCollectionType(types[i]) && text.find_first_of("{[") != std::string::npos) {
      std::optional<json> parsed;
      if (isJSONText(Variant::wideText(text), parsed, true) && parsed) {
        members.emplace_back(names[i], std::move(*parsed));
        continue;
      }
    }
    members.emplace_back(names[i], std::move(text));
  }
  return document;
}

TCassandraJsonResult exportCassandraColumnFamily(TCassandraConnection& conn, const std::string& keyspace,
                                                 const std::string& columnFamily, TTextEncoding encoding,
                                                 TConsistencyLevel readLevel,
                                                 const TCassandraExportOptions& options,
                                                 IExportProgress* progress) {
  TCassandraJsonResult result;
  FILE* file = std::fopen(options.path.c_str(), "wb");
  if (!file) {
    result.error = "The file cannot be written: " + options.path + " (" + std::strerror(errno) + ")";
    return result;
  }
  auto fail = [&](int err) {
    result.error =
        "The file cannot be written: " + options.path + " (" + std::strerror(err ? err : EIO) + ")";
  };
  try {
    result.total =
        options.rows > 0 ? options.rows : cassandraRowCount(conn, keyspace, columnFamily, readLevel);
    conn.RawAPI().set_keyspace(keyspace);
    std::string statement = "select * from " + qualifiedName(keyspace, columnFamily);
    if (result.total > 0) statement += " limit " + std::to_string(result.total);
    cassandra::CqlResult rows;
    conn.RawAPI().execute_cql3_query(rows, statement, cassandra::Compression::NONE, readLevel);

    std::vector<std::pair<std::string, bool>> chosen;  // the list's names in lower case
    for (const auto& [column, checked] : options.columns) chosen.emplace_back(lower(column), checked);
    std::vector<std::string> names, types;
    std::string rawNames;
    const int width = conn.collectionFieldWidth();
    std::string text;
    for (const cassandra::CqlRow& row : rows.rows) {
      // The columns' names and types, read again only when a row's columns differ.
      std::string key;
      for (const auto& c : row.columns) key += c.name + '\0';
      if (key != rawNames) {
        rawNames = key;
        names.clear();
        types.clear();
        for (const auto& c : row.columns) {
          names.push_back(bytesToText(c.name, encoding));
          types.push_back(getColumnCqlType(conn, keyspace, columnFamily, readLevel, names.back()));
        }
      }
      json document = cassandraRowDocument(row, names, types, encoding, width);
      auto& members = *document.get_ptr<json::object_t*>();
      for (auto it = members.end(); it != members.begin();) {
        --it;
        const std::string name = lower(it->first);
        bool keep = false;
        for (const auto& [column, checked] : chosen)
          if (column == name) {
            keep = checked;
            break;
          }
        if (!keep) it = members.erase(it);
      }
      if (!document.empty()) {
        text = readableJsonLayout(document, JsonNumberForm::shortest, 4);
        text += "\r\n";
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
          fail(errno);
          break;
        }
        ++result.written;
      }
      ++result.done;
      if (progress &&
          !progress->exportProgress(result.done, result.total, progressPercent(result.done, result.total),
                                    exportProgressText(result.done, result.total))) {
        result.cancelled = true;
        break;
      }
    }
  } catch (const std::exception& e) {
    result.error = serverMessage(e);
  }
  errno = 0;
  if (std::fclose(file) != 0 && result.error.empty()) fail(errno);
  return result;
}

// ---- Grid export ------------------------------------------------------------------

namespace {

// The Cassandra grids' cells are texts typed by their column's CQL type:
// numbers and Booleans are written as JSON numbers and Booleans. A number
// that a JSON number would not hold exactly (a varint beyond 64 bits, a
// decimal with more digits than a double) stays its text.
class TCassandraGridJsonRules : public TGridJsonRules {
 public:
  TCassandraGridJsonRules() { collectionsAsText = true; }

  json cellValue(const Variant& value, const std::string& columnType) const override {
    if (value.isText()) {
      const std::string type = lower(trim(columnType));
      const std::string text = trim(value.text());
      if (!text.empty()) {
        if (type == "boolean") {
          if (sameText(text, "true")) return true;
          if (sameText(text, "false")) return false;
        } else if (type == "int" || type == "bigint" || type == "varint") {
          int64_t v = 0;
          const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
          auto [end, ec] = std::from_chars(begin, text.data() + text.size(), v);
          if (ec == std::errc() && end == text.data() + text.size()) return v;
        } else if (type == "double" || type == "float") {
          double v = 0;
          if (rudo::thrift::detail::regionalTextToDouble(text, v) && std::isfinite(v)) return v;
        } else if (type == "decimal") {
          if (auto number = exactNumberOfText(text)) return jsonOfCellValue(*number);
        }
      }
    }
    return TGridJsonRules::cellValue(value, columnType);
  }
};

}  // namespace

std::unique_ptr<TGridJsonRules> cassandraGridJsonRules() { return std::make_unique<TCassandraGridJsonRules>(); }
