#include "workspaces/widecolumn/core/CassandraJson.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "access/bson/BSONObject.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/ReadableJsonLayout.h"
#include "access/bson/Variant.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/CqlCodec.h"
#include "access/thrift/RowReadBack.h"
#include "access/thrift/RowWriters.h"
#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/TextEncoder.h"
#include "access/thrift/TextUtil.h"
#include "shell/core/CellTyping.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/JSONFileReader.h"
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
  std::string text = cassandraImportDoneText(result.done, keyspace, columnFamily) + result.refusals.text();
  if (result.cancelled) text += importCancelledText(result.lastRecord);
  if (result.unknownCount == 0) return text;
  text += "\r\n" + std::to_string(result.unknownCount) +
          (result.unknownCount == 1 ? " member was" : " members were") +
          " left out because no column of the column family has its name: ";
  for (size_t i = 0; i < result.unknownMembers.size(); ++i) text += (i ? ", " : "") + result.unknownMembers[i];
  return text;
}

namespace {

// The texts of a document's top-level numbers that are no 64-bit integer (a
// JSON reader keeps those only as doubles), and its top-level strings as
// they are (a document's reader trims them and takes "&str;" for a marker),
// by member name.
class TNumberTexts : public nlohmann::json_sax<json> {
 public:
  std::map<std::string, std::string> texts;
  std::map<std::string, std::string> strings;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t& text) override {
    if (FDepth == 1 && FInArray == 0) texts[FKey] = text;
    return true;
  }
  bool string(string_t& value) override {
    if (FDepth == 1 && FInArray == 0) strings[FKey] = value;
    return true;
  }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    ++FDepth;
    return true;
  }
  bool key(string_t& name) override {
    if (FDepth == 1) FKey = name;
    return true;
  }
  bool end_object() override {
    --FDepth;
    return true;
  }
  bool start_array(std::size_t) override {
    ++FInArray;
    return true;
  }
  bool end_array() override {
    --FInArray;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int FDepth = 0;
  int FInArray = 0;
  std::string FKey;
};

// A double or float given as a JSON string in the machine form the export
// writes ("." as the decimal point, an exponent), as that number: a float
// read as a float of its own, not rounded twice by way of a double; one
// beyond a float's range as the double, which its binding refuses by name.
// Nothing for any other text, which binds by the rules for typed text
// (files written under a regional format with a decimal comma).
std::optional<Variant> machineFloat(const std::string& type, const std::string& input) {
  const std::string text = trim(input);
  const char* begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  const char* end = text.data() + text.size();
  if (begin == end || !(std::isdigit(static_cast<unsigned char>(*begin)) || *begin == '-' || *begin == '.'))
    return std::nullopt;
  double d = 0;
  if (auto r = std::from_chars(begin, end, d); r.ec != std::errc() || r.ptr != end) return std::nullopt;
  if (type == "float") {
    float f = 0;
    if (auto r = std::from_chars(begin, end, f); r.ec == std::errc() && r.ptr == end) return Variant(f);
  }
  return Variant(d);
}

// Binds a document's members to the column family's columns: the exact name
// first, else the one that differs only in letter case, unless another
// member names that column exactly or was bound to it before; the others are
// left out and recorded in the result.
class TImportColumns {
 public:
  explicit TImportColumns(std::vector<TCassandraDesignColumn> columns) : FColumns(std::move(columns)) {}

  // `raw`: the document's number texts and strings (numberTexts). A varint
  // or decimal given as a JSON number binds from the number's own text: a
  // double would lose the digits of a varint beyond 64 bits. A text column
  // binds the string as the file holds it (blanks, "&str;"), unless it holds
  // "&quot;", the escaped quote of the program's other exports.
  IBSONObject bind(const IBSONObject& document, TCassandraJsonResult& result, const TNumberTexts& raw) const {
    IBSONObject out = TBSONObject::Create();
    std::vector<const TCassandraDesignColumn*> exact(static_cast<size_t>(document->Count()), nullptr);
    std::set<const TCassandraDesignColumn*> taken;
    for (int i = 0; i < document->Count(); ++i) {
      const std::string name = trim(document->GetItem(i)->Name());
      for (const auto& c : FColumns)
        if (c.name == name) {
          exact[static_cast<size_t>(i)] = &c;
          taken.insert(&c);
          break;
        }
    }
    for (int i = 0; i < document->Count(); ++i) {
      const TBSONItem* item = document->GetItem(i);
      const TCassandraDesignColumn* column = exact[static_cast<size_t>(i)];
      if (!column) {
        const std::string folded = lower(trim(item->Name()));
        for (const auto& c : FColumns)
          if (lower(c.name) == folded && !taken.count(&c)) {
            column = &c;
            taken.insert(&c);
            break;
          }
      }
      if (!column) {
        ++result.unknownCount;
        if (std::find(result.unknownMembers.begin(), result.unknownMembers.end(), item->Name()) ==
            result.unknownMembers.end())
          result.unknownMembers.push_back(item->Name());
        continue;
      }
      const std::string type = lower(trim(column->type));
      const auto number = raw.texts.find(item->Name());
      const auto string = raw.strings.find(item->Name());
      if ((type == "varint" || type == "decimal") && item->Value().isNumber() && number != raw.texts.end())
        out->PutExact(column->name, Variant::wideText(number->second));
      else if (auto machine = (type == "double" || type == "float") && item->Value().isText()
                                  ? machineFloat(type, item->Value().text())
                                  : std::nullopt)
        out->PutExact(column->name, *machine);
      else if ((type == "text" || type == "ascii" || type == "varchar") && item->Value().isText() &&
               string != raw.strings.end() && lower(string->second).find("&quot;") == std::string::npos)
        out->PutExact(column->name, Variant::wideText(string->second));
      else
        out->PutExact(column->name, item->Value());
    }
    return out;
  }

  // "k = 1, c = x": the key members of a bound record, as the file gives them.
  std::string keyText(const IBSONObject& bound) const {
    std::string out;
    for (const auto& c : FColumns) {
      if (!c.key) continue;
      const TBSONItem* item = bound->Find(c.name);
      std::string value = "null";
      if (item) {
        try {
          value = item->GetAsString();
        } catch (const std::exception&) {
          value = "?";
        }
      }
      out += (out.empty() ? "" : ", ") + c.name + " = " + value;
    }
    return out;
  }

  const TCassandraDesignColumn* column(const std::string& name) const {
    for (const auto& c : FColumns)
      if (c.name == name) return &c;
    return nullptr;
  }

 private:
  std::vector<TCassandraDesignColumn> FColumns;
};

// The top-level number texts and strings of a document's text (see
// TNumberTexts).
TNumberTexts numberTexts(const std::string& text) {
  TNumberTexts numbers;
  try {
    json::sax_parse(text, &numbers);
  } catch (const std::exception&) {
    return {};
  }
  return numbers;
}

// The member of a row that its column's type cannot take, with the reason,
// or empty text.
std::string refusedMember(const IBSONObject& bound, const TImportColumns& columns, int64_t row,
                          TTextEncoding encoding) {
  for (int k = 0; k < bound->Count(); ++k) {
    const TBSONItem* item = bound->GetItem(k);
    const TCassandraDesignColumn* column = columns.column(item->Name());
    if (!column || isCollectionType(column->type) || item->Value().isInterface()) continue;
    const std::string type = lower(trim(column->type));
    if (type == "blob") continue;
    try {
      valueToCqlBytes(type, item->Value(), encoding);
    } catch (const std::exception& e) {
      return "The member " + item->Name() + " of row " + std::to_string(row) + " cannot be stored as " + type +
             ": " + e.what();
    }
  }
  return {};
}

}  // namespace

TCassandraJsonResult importCassandraJsonFile(TCassandraConnection& conn, const std::string& keyspace,
                                             const std::string& columnFamily, TTextEncoding encoding,
                                             TConsistencyLevel writeLevel, const std::string& path,
                                             IExportProgress* progress, int64_t chunkSize,
                                             const std::function<void()>& resume) {
  TCassandraJsonResult result;
  // Only a regular file is read, as what the name holds when it is opened
  // (a named pipe put there after the user chose the file would wait for a
  // writer for ever).
  std::ifstream file;
  if (const std::string why = openRegularFile(path, file); !why.empty()) {
    result.error = "The file cannot be read: " + path + " (" + why + ")";
    return result;
  }
  file.seekg(0, std::ios::end);
  const int64_t size = static_cast<int64_t>(file.tellg());
  file.seekg(0);
  std::vector<TCassandraDesignColumn> design;
  try {
    design = readColumnFamilyDesign(conn, keyspace, columnFamily, cassandra::ConsistencyLevel::ONE);
  } catch (const std::exception& e) {
    result.error = serverMessage(e);
    return result;
  }
  const TImportColumns columns(std::move(design));
  int64_t record = 0;  // the records of the file, refused ones too
  TJSONFileSplitter splitter(file, 0, encoding, chunkSize, std::min<int64_t>(chunkSize, 65536));
  std::string text;
  while (nextImportRecord(splitter, text, record, result.refusals)) {
    IBSONObject document;
    try {
      document = jsonTextToBson(text, true);
    } catch (const std::exception&) {
      result.refusals.add(record, {}, "Unable to parse text " + text);
      continue;
    }
    const IBSONObject bound = columns.bind(document, result, numberTexts(text));
    std::vector<TCassandraSentColumn> sent;
    try {
      result.done += insertCass(conn, keyspace, writeLevel, bound, columnFamily, encoding, &sent);
    } catch (const std::exception& e) {
      // A write that got no answer is no refusal: it may be stored, and the
      // connection is gone for the records after it. The import stops there.
      if (const TWriteFailure failure = writeFailureKind(e); failure != TWriteFailure::Refused) {
        const std::string key = columns.keyText(bound);
        // A write sent without an answer is settled by reading the row back.
        if (failure == TWriteFailure::NoAnswer && !sent.empty()) {
          const TRowReadBack back =
              cassandraRowAsSent(conn, keyspace, columnFamily, encoding, writeLevel, sent, resume);
          if (result.refusals.stopAtReadBack(record, key, serverMessage(e), rowStored(back))) ++result.done;
          break;
        }
        result.refusals.stopAt(record, key, serverMessage(e), failure == TWriteFailure::NoAnswer);
        break;
      }
      // A value its column's type cannot take is named by member, row and
      // type; the record is refused and the import goes on.
      const bool conversion = dynamic_cast<const ECqlConversionError*>(&e) ||
                              dynamic_cast<const EVariantTypeCastError*>(&e) ||
                              dynamic_cast<const ETextEncodingError*>(&e);
      const std::string refused =
          conversion ? refusedMember(bound, columns, record, encoding) : std::string();
      result.refusals.add(record, columns.keyText(bound),
                          !refused.empty() ? refused
                          : conversion     ? std::string(e.what())
                                           : serverMessage(e));
    }
    if (progress &&
        !progress->exportProgress(result.done, 0, progressPercent(splitter.position(), size),
                                  "Import Progress :: " + std::to_string(result.done) + " rows imported.")) {
      result.cancelled = true;
      result.lastRecord = record;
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
// the same value, a decimal's with every digit it holds (both with "." as
// the decimal point: the file is JSON, read back the same under any regional
// format), a timestamp's with every millisecond (cqlTimestampText); empty
// for any other column.
std::string exactFloatText(const cassandra::CqlRow& row, const std::string& name, const std::string& type) {
  const std::string t = lower(trim(type));
  if (t != "double" && t != "float" && t != "timestamp" && t != "decimal") return {};
  if (const cassandra::Column* column = findCqlColumn(row, name)) {
    const cassandra::Column& c = *column;
    if (t == "decimal") return c.value.size() >= 4 ? rudo::thrift::detail::cqlDecimalToText(c.value, '.') : std::string();
    if (t == "timestamp") {
      const Variant when = exactCqlValue(t, c.value);
      return when.isDateTime() ? cqlTimestampText(when.rawDouble()) : std::string();
    }
    char buf[64];
    std::to_chars_result r{};
    double value = 0;
    if (t == "double" && c.value.size() == 8)
      r = std::to_chars(buf, buf + sizeof buf, value = rudo::thrift::detail::decodeDouble(c.value));
    else if (t == "float" && c.value.size() == 4)
      r = std::to_chars(buf, buf + sizeof buf, rudo::thrift::detail::decodeFloat(c.value));
    else
      return {};
    if (t == "float") value = rudo::thrift::detail::decodeFloat(c.value);
    // NaN and the infinities by the names the import (and CQL) reads.
    if (!std::isfinite(value)) return rudo::thrift::detail::nonFiniteText(value);
    return std::string(buf, r.ptr);
  }
  return {};
}

}  // namespace

json cassandraRowDocument(const cassandra::CqlRow& row, const std::vector<std::string>& names,
                          const std::vector<std::string>& types, TTextEncoding encoding, int fieldWidth,
                          const std::vector<bool>* keys) {
  json document = json::object();
  auto& members = *document.get_ptr<json::object_t*>();
  for (size_t i = 0; i < names.size() && i < types.size(); ++i) {
    // Doubles and floats with every digit they hold, not the grid's six
    // decimals; timestamps with their milliseconds.
    if (std::string exact = exactFloatText(row, names[i], types[i]); !exact.empty()) {
      members.emplace_back(names[i], std::move(exact));
      continue;
    }
    std::string text = getCqlColumnText(row, names[i], encoding, types[i], fieldWidth);
    if (text.empty()) continue;
    // JSON text (an object or a list) is nested, but never a collection's
    // text nor a key's.
    const bool key = keys && i < keys->size() && (*keys)[i];
    if (!key && !isCollectionType(types[i]) && text.find_first_of("{[") != std::string::npos) {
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

namespace {
// Whether the export's list ticks a column: its exactly spelled entry first
// (columns "t" and "T" are ticked apart), else one that differs only in
// letter case (`lowered`: the list's names in lower case).
bool columnTicked(const std::vector<std::pair<std::string, bool>>& list,
                  const std::vector<std::pair<std::string, bool>>& lowered, const std::string& name) {
  for (const auto& [column, checked] : list)
    if (column == name) return checked;
  const std::string low = lower(name);
  for (const auto& [column, checked] : lowered)
    if (column == low) return checked;
  return false;
}
}  // namespace

TCassandraJsonResult exportCassandraColumnFamily(TCassandraConnection& conn, const std::string& keyspace,
                                                 const std::string& columnFamily, TTextEncoding encoding,
                                                 TConsistencyLevel readLevel,
                                                 const TCassandraExportOptions& options,
                                                 IExportProgress* progress) {
  TCassandraJsonResult result;
  // Written beside the file and named once whole: a failed write leaves
  // the file under the name as it was.
  TWholeFileWriter whole(options.path);
  FILE* file = whole.open();
  bool writeFailed = false;
  if (!file) {
    result.error = "The file cannot be written: " + options.path + " (" + whole.openFailure(errno) + ")";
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
    // All rows are all the select finds: the count was taken before it, and
    // rows another client adds meanwhile would make a limit of that count
    // leave out rows that were there all along. The limit is the largest a
    // select takes, so that no server's default limit cuts the rows short.
    std::string statement = "select * from " + qualifiedName(keyspace, columnFamily);
    if (options.rows > 0)
      statement += " limit " + std::to_string(options.rows);
    else if (result.total > 0)
      statement += " limit 2147483647";
    cassandra::CqlResult rows;
    conn.RawAPI().execute_cql3_query(rows, statement, cassandra::Compression::NONE, readLevel);

    std::vector<std::pair<std::string, bool>> chosen;  // the list's names in lower case
    for (const auto& [column, checked] : options.columns) chosen.emplace_back(lower(column), checked);
    std::vector<std::string> names, types;
    std::vector<bool> keys;      // whether each of them is a key column
    std::set<std::string> kept;  // the names of the columns the list ticks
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
        keys.clear();
        kept.clear();
        for (const auto& c : row.columns) {
          names.push_back(bytesToText(c.name, encoding));
          types.push_back(getColumnCqlType(conn, keyspace, columnFamily, readLevel, names.back()));
          keys.push_back(isPrimaryKeyColumn(conn, keyspace, columnFamily, readLevel, names.back()));
          if (columnTicked(options.columns, chosen, names.back())) kept.insert(names.back());
        }
      }
      json document = cassandraRowDocument(row, names, types, encoding, width, &keys);
      auto& members = *document.get_ptr<json::object_t*>();
      for (auto it = members.end(); it != members.begin();) {
        --it;
        if (!kept.count(it->first)) it = members.erase(it);
      }
      if (!document.empty()) {
        text = readableJsonLayout(document, JsonNumberForm::shortest, 4);
        text += "\r\n";
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
          fail(errno);
          writeFailed = true;
          break;
        }
        ++result.written;
      }
      ++result.done;
      result.total = std::max(result.total, result.done);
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
  // Only a complete export replaces the file: a failed write, a server's
  // failure and a cancel leave it as it was.
  if (writeFailed || result.cancelled || !result.error.empty())
    whole.discard();
  else if (const int error = whole.commit())
    fail(error);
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
    // Timestamps keep their stored instant: written with every millisecond.
    if (value.isDateTime()) return cqlTimestampText(value.rawDouble());
    // NaN and the infinities, which no JSON number holds, by the names the
    // import (and CQL) reads, as the column family's export writes them.
    if ((value.kind() == varDouble || value.kind() == varSingle) && !std::isfinite(value.asDouble())) {
      const std::string type = lower(trim(columnType));
      if (type == "double" || type == "float") return rudo::thrift::detail::nonFiniteText(value.asDouble());
    }
    if (value.isText()) {
      const std::string type = lower(trim(columnType));
      const std::string text = trim(value.text());
      if (!text.empty()) {
        if (type == "boolean") {
          if (sameText(text, "true")) return true;
          if (sameText(text, "false")) return false;
        } else if (type == "int" || type == "bigint" || type == "varint" || type == "counter") {
          int64_t v = 0;
          const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
          auto [end, ec] = std::from_chars(begin, text.data() + text.size(), v);
          if (ec == std::errc() && end == text.data() + text.size()) return v;
        } else if (type == "double" || type == "float") {
          double v = 0;
          if (rudo::thrift::detail::regionalTextToDouble(text, v) && std::isfinite(v)) {
            json number = v;
            negativeZerosAsText(number);
            return number;
          }
        } else if (type == "decimal") {
          if (auto number = exactNumberOfText(text)) return jsonOfCellValue(*number);
          // Every digit as a text, with "." as the decimal point whatever
          // the regional format the cell shows it in: JSON is read back the
          // same everywhere.
          try {
            const std::string machine = rudo::thrift::detail::variantAsDecimalText(Variant::wideText(text));
            rudo::thrift::detail::decimalTextToCql(machine);
            return machine;
          } catch (const std::exception&) {
            // not a decimal: written as the cell's text
          }
        }
      }
    }
    json member = TGridJsonRules::cellValue(value, columnType);
    if (!value.isText()) negativeZerosAsText(member);
    // A text holding a double quote travels with "&quot;", which the import
    // reads back trimmed and without "&str;": a text that this would change
    // (blanks at an end, "&str;") is written as it is, as the column
    // family's export writes it, and the import binds it as the file holds
    // it.
    if (member.is_string() && value.isText() && isTextType(lower(trim(columnType)))) {
      const std::string& text = value.text();
      const std::string& escaped = member.get_ref<const std::string&>();
      if (escaped != text && lower(text).find("&quot;") == std::string::npos &&
          unescapeValue(Variant::wideText(escaped)).asString() != text)
        return text;
    }
    return member;
  }

  static bool isTextType(const std::string& type) {
    return type == "text" || type == "ascii" || type == "varchar";
  }

  // A key column's text is written as its text, whatever it reads as (a
  // JSON list or object): the import then writes the row under the same key.
  json rowDocument(const GridModel& grid, const GridRow& row,
                   const std::vector<Column>& columns) const override {
    json doc = TGridJsonRules::rowDocument(grid, row, columns);
    for (const Column& c : columns) {
      const Variant& value = row.value(c.index);
      if (!value.isText() || !doc.contains(c.name) || !doc[c.name].is_structured() ||
          !parseCassandraCaption(grid.columnCaption(c.index)).key)
        continue;
      // Double quotes travel as "&quot;", as in every other text.
      std::string text;
      for (const char ch : value.text()) text += ch == '"' ? std::string("&quot;") : std::string(1, ch);
      doc[c.name] = std::move(text);
    }
    return doc;
  }
};

}  // namespace

std::unique_ptr<TGridJsonRules> cassandraGridJsonRules() { return std::make_unique<TCassandraGridJsonRules>(); }
