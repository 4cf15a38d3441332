#include "access/thrift/RowWriters.h"

#include "access/thrift/HBaseHelpers.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <thrift/transport/TTransportException.h>
#include <utility>
#include <vector>

#include "access/bson/BSONArray.h"
#include "access/bson/Base64.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONCode.h"
#include "access/bson/BSONObject.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/BSONRegEx.h"
#include "access/bson/BSONSymbol.h"
#include "access/bson/BSONTimeStamp.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonParse.h"
#include "access/bson/RegionalFormat.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/CqlCodec.h"
#include "access/thrift/TCassandraConnection.h"
#include "access/thrift/TextEncoder.h"
#include "access/thrift/TextUtil.h"
#include "hbase/Hbase.h"

using namespace rudo::thrift::detail;
namespace hbase = ::apache::hadoop::hbase::thrift;

namespace {

// ---------------------------------------------------------------- values

std::string rawBytes(const IBSONBinary& binary) {
  const auto& stream = binary->GetStream();
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.size()));
}

TDateTime timeStampDateTime(const IBSONTimeStamp& ts) {
  return unixTimeToDateTime(ts->GetTime());
}

// The text of an item's value as a cell shows it; documents and arrays as
// readable JSON, ObjectIds as their 24 digits.
std::string itemText(const TBSONItem& item) {
  if (item.ValueType() != bvtInterface) return item.GetAsString();
  if (auto doc = item.GetAsBSONObject()) return doc->AsJsonReadable();
  if (auto ts = item.GetAsBSONTimeStamp()) return dateTimeToStr(timeStampDateTime(ts));
  if (auto oid = item.GetAsObjectId()) return oid->GetOID();
  if (auto symbol = item.GetAsBSONSymbol()) return symbol->GetSymbol();
  if (auto code = item.GetAsBSONCode()) return code->GetCode();
  if (auto code = item.GetAsBSONCode_W_Scope()) return code->GetCode();
  if (auto regex = item.GetAsBSONRegEx()) return regex->GetPattern();
  throw ECqlConversionError("The value of " + item.Name() + " has no text form");
}

// A plain value for the CQL conversions: scalars as they are, other kinds
// by their text.
Variant itemVariant(const TBSONItem& item) {
  if (item.ValueType() != bvtInterface) return item.Value();
  return Variant(itemText(item));
}

Variant jsonVariant(const nlohmann::ordered_json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::null:
      return Variant::Null();
    case nlohmann::json::value_t::boolean:
      return Variant(json.get<bool>());
    case nlohmann::json::value_t::string:
      return Variant::wideText(json.get<std::string>());
    // Integers stay exact: a double would change those above 2^53.
    case nlohmann::json::value_t::number_integer:
      return Variant(json.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return Variant(json.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return Variant(json.get<double>());
    default:
      return Variant::wideText(json.dump());
  }
}

std::string valueText(const Variant& value) {
  if (value.isNull() || value.isEmpty() || value.isInterface()) return {};
  return trim(value.asString());
}

std::string collectionBytes(const std::vector<std::string>& fields, size_t count, int width) {
  std::string out = encodeCollectionLength(count, width);
  for (const auto& f : fields) out += encodeCollectionLength(f.size(), width) + f;
  return out;
}

// The bytes of a plain value by valueToCqlBytes, except that a text as a
// database stored it (Variant::isStoredText) is its own bytes in a blob
// too: only text from a file or typed by the user stands for the bytes of
// the Base64 after a "&base64;" marker.
std::string plainCqlBytes(const std::string& type, const Variant& value, TTextEncoding encoding) {
  return valueToCqlBytes(value.isStoredText() && lower(type) == "blob" ? "text" : type, value, encoding);
}

// The bytes of an element (or a map's key or value): a collection inside
// the collection from its JSON text, any other value by plainCqlBytes.
std::string elementBytes(const std::string& type, const Variant& value, TTextEncoding encoding, int width) {
  const std::string kind = cqlCollectionKind(type);
  if (kind.empty()) return plainCqlBytes(type, value, encoding);
  const std::vector<std::string> args = cqlTypeArguments(type);
  if (kind == "map")
    return getMapData(args.empty() ? "" : args[0], args.size() < 2 ? "" : args[1], value, encoding, width);
  return getSetData(args.empty() ? "" : args[0], value, encoding, width);
}

std::string mapBytes(const std::string& keyType, const std::string& valueType,
                     const std::vector<std::pair<Variant, Variant>>& entries, TTextEncoding encoding,
                     int width) {
  std::vector<std::string> fields;
  for (const auto& [key, value] : entries) {
    fields.push_back(elementBytes(keyType, key, encoding, width));
    fields.push_back(elementBytes(valueType, value, encoding, width));
  }
  return collectionBytes(fields, entries.size(), width);
}

std::string setBytes(const std::string& elementType, const std::vector<Variant>& elements,
                     TTextEncoding encoding, int width) {
  std::vector<std::string> fields;
  for (const auto& e : elements) fields.push_back(elementBytes(elementType, e, encoding, width));
  return collectionBytes(fields, elements.size(), width);
}

// The members of a document or the elements of an array, as plain values
// (nested documents and arrays by their compact JSON text).
Variant memberVariant(const TBSONItem& item) {
  if (item.ValueType() == bvtInterface && item.GetAsBSONObject())
    return Variant(item.GetAsBSONObject()->AsJson());
  return itemVariant(item);
}

cassandra::InvalidRequestException invalidRequest(const std::string& why) {
  cassandra::InvalidRequestException e;
  e.why = why;
  return e;
}

// The bytes of a document item for a column of the given CQL type.
std::string cassandraItemBytes(const TBSONItem& item, const std::string& cqlType, TTextEncoding encoding,
                               int width) {
  const std::string type = lower(cqlType);
  const bool isInterface = item.ValueType() == bvtInterface;
  const IBSONArray array = isInterface ? item.GetAsBSONArray() : nullptr;
  const IBSONObject doc = isInterface && !array ? item.GetAsBSONObject() : nullptr;

  const std::string kind = cqlCollectionKind(type);
  if (kind == "map") {
    std::string keyType, valueType;
    parseMapKeyValueTypes(type, keyType, valueType);
    if (!doc) return getMapData(keyType, valueType, itemVariant(item), encoding, width);
    std::vector<std::pair<Variant, Variant>> entries;
    for (int i = 0; i < doc->Count(); ++i) {
      const TBSONItem& member = *doc->GetItem(i);
      entries.emplace_back(Variant(member.Name()), memberVariant(member));
    }
    return mapBytes(keyType, valueType, entries, encoding, width);
  }
  if (kind == "set" || kind == "list") {
    const std::string elementType = parseCollectionElementType(type);
    if (!array) return getSetData(elementType, itemVariant(item), encoding, width);
    std::vector<Variant> elements;
    for (int i = 0; i < array->Count(); ++i) elements.push_back(memberVariant(*array->GetItem(i)));
    return setBytes(elementType, elements, encoding, width);
  }
  if (isInterface) {
    if (auto binary = item.GetAsBSONBinary()) return rawBytes(binary);
    if (auto ts = item.GetAsBSONTimeStamp()) {
      if (type == "blob")
        return valueToCqlBytes("text", Variant(dateTimeToStr(timeStampDateTime(ts))), encoding);
      return valueToCqlBytes(type, Variant::fromDateTime(timeStampDateTime(ts)), encoding);
    }
  }
  // A blob given as "&base64;" text (as the exports write binary values)
  // binds its decoded bytes (plainCqlBytes).
  return plainCqlBytes(type, itemVariant(item), encoding);
}

// The columns of a table. A name given in another letter case finds its table
// as CQL finds an unquoted name.
TCassandraTableColumns readTableColumns(TCassandraConnection& conn, const std::string& keyspace,
                                        const std::string& table) {
  const bool modern = conn.serverMajorVersion() > 2;
  const std::string statement =
      modern
          ? "select column_name, kind from system_schema.columns where keyspace_name = ? and table_name = ?"
          : "select column_name, type from system.schema_columns where keyspace_name = ? and "
            "columnfamily_name = ?";
  cassandra::CqlPreparedResult prepared;
  conn.RawAPI().prepare_cql3_query(prepared, statement, cassandra::Compression::NONE);
  for (const bool folded : {false, true}) {
    TCassandraTableColumns out{folded ? lower(keyspace) : keyspace, folded ? lower(table) : table, {}, {}};
    if (folded && out.keyspace == keyspace && out.table == table) break;
    cassandra::CqlResult result;
    conn.RawAPI().execute_prepared_cql3_query(result, prepared.itemId, {out.keyspace, out.table},
                                              cassandra::ConsistencyLevel::ONE);
    for (const auto& row : result.rows) {
      const std::string name = schemaCellText(row, "column_name");
      out.columns.push_back(name);
      if (isKeyColumnKind(schemaCellText(row, modern ? "kind" : "type"))) out.keys.push_back(name);
    }
    if (!out.columns.empty()) return out;
  }
  throw invalidRequest("unconfigured table " + keyspace + "." + table);
}

}  // namespace

namespace {
// ---------------------------------------------------------------- CQL names

bool isReservedCqlWord(const std::string& word) {
  static const std::set<std::string> kReserved = {
      "add",         "aggregate", "allow",    "alter",    "and",          "apply",    "asc",
      "authorize",   "batch",     "begin",    "by",       "columnfamily", "create",   "default",
      "delete",      "desc",      "describe", "drop",     "entries",      "execute",  "from",
      "full",        "grant",     "if",       "in",       "index",        "infinity", "insert",
      "into",        "is",        "keyspace", "limit",    "materialized", "modify",   "nan",
      "norecursive", "not",       "null",     "of",       "on",           "or",       "order",
      "primary",     "rename",    "replace",  "revoke",   "schema",       "select",   "set",
      "table",       "to",        "token",    "truncate", "unlogged",     "unset",    "update",
      "use",         "using",     "view",     "where",    "with"};
  return kReserved.count(word) > 0;
}

}  // namespace

std::string cqlIdentifier(const std::string& name) {
  bool plain = !name.empty() && name[0] >= 'a' && name[0] <= 'z';
  for (char c : name) plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  if (plain && !isReservedCqlWord(name)) return name;
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}


namespace {
// Whether the values of a collection of this element type (a map's: its
// value type) are decimals or varints, also inside a nested collection:
// numbers a double cannot carry, which are read by their own text.
bool holdsExactNumbers(const std::string& elementType) {
  const std::string type = lower(trim(elementType));
  const std::string kind = cqlCollectionKind(type);
  if (kind.empty()) return type == "decimal" || type == "varint";
  const std::vector<std::string> args = cqlTypeArguments(type);
  const size_t value = kind == "map" ? 1 : 0;
  return args.size() > value && holdsExactNumbers(args[value]);
}

// A collection's text read as JSON; the bare True and False the texts show
// Booleans with read as true and false. With `numbersAsText` every number
// is read as the JSON string of its own text, every digit and the scale
// kept (1.50 stays 1.50). A text that is no JSON of the expected kind raises
// ECqlConversionError: it is never written as an empty collection.
nlohmann::ordered_json collectionJson(const std::string& text, bool object, const char* kind,
                                      bool numbersAsText) {
  std::string json;
  bool inString = false, escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      json += c;
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    if (numbersAsText && (c == '-' || (c >= '0' && c <= '9'))) {
      const size_t end = text.find_first_not_of("0123456789+-.eE", i);
      json += '"';
      json.append(text, i, (end == std::string::npos ? text.size() : end) - i);
      json += '"';
      i = (end == std::string::npos ? text.size() : end) - 1;
    } else if (text.compare(i, 4, "True") == 0) {
      json += "true";
      i += 3;
    } else if (text.compare(i, 5, "False") == 0) {
      json += "false";
      i += 4;
    } else {
      json += c;
    }
  }
  auto parsed = parseJsonText(json);
  if (parsed.is_discarded() || (object ? !parsed.is_object() : !parsed.is_array()))
    throw ECqlConversionError("'" + text + "' is not a valid " + kind);
  return parsed;
}
}  // namespace

std::string getMapData(const std::string& keyType, const std::string& valueType, const Variant& value,
                       TTextEncoding encoding, int fieldWidth) {
  std::vector<std::pair<Variant, Variant>> entries;
  const std::string text = valueText(value);
  if (!text.empty()) {
    const auto json = collectionJson(text, true, "map", holdsExactNumbers(valueType));
    for (const auto& [name, member] : json.items()) entries.emplace_back(Variant(name), jsonVariant(member));
  }
  return mapBytes(keyType, valueType, entries, encoding, fieldWidth);
}

std::string getSetData(const std::string& elementType, const Variant& value, TTextEncoding encoding,
                       int fieldWidth) {
  std::string text = valueText(value);
  std::vector<Variant> elements;
  if (!text.empty()) {
    if (text.front() == '{') text.front() = '[';
    if (text.back() == '}') text.back() = ']';
    const auto json = collectionJson(text, false, "list or set", holdsExactNumbers(elementType));
    for (const auto& element : json) elements.push_back(jsonVariant(element));
  }
  return setBytes(elementType, elements, encoding, fieldWidth);
}

namespace {

// The insert of a document's items that name columns: its statement
// prepared, and the values in the order of its variables. False when no
// item names a column (nothing to write).
bool prepareInsert(TCassandraConnection& conn, const std::string& keyspace, const IBSONObject& document,
                   const std::string& table, TTextEncoding encoding, cassandra::CqlPreparedResult& prepared,
                   std::vector<std::string>& values, std::vector<std::string>* keys = nullptr) {
  if (conn.serverMajorVersion() == 0) getCassandraMajorVersion(conn, cassandra::ConsistencyLevel::ONE);
  const std::string cacheKey = trim(keyspace) + "." + trim(table);

  // Items in document order that name a column exactly. An item naming no
  // column makes a cached column list be read again once (the table may
  // have changed since).
  std::vector<std::pair<const TBSONItem*, std::string>> bound;
  TCassandraTableColumns schema;
  for (bool fresh = false;; fresh = true) {
    const TCassandraTableColumns* cached = fresh ? nullptr : conn.cachedTableColumns(cacheKey);
    if (cached) {
      schema = *cached;
    } else {
      schema = readTableColumns(conn, trim(keyspace), trim(table));
      conn.cacheTableColumns(cacheKey, schema);
    }
    bound.clear();
    std::string unknown;
    for (int i = 0; i < document->Count() && unknown.empty(); ++i) {
      const TBSONItem* item = document->GetItem(i);
      const std::string name = trim(item->Name());
      if (std::find(schema.columns.begin(), schema.columns.end(), name) != schema.columns.end())
        bound.emplace_back(item, name);
      else if (std::none_of(schema.columns.begin(), schema.columns.end(),
                            [&](const std::string& c) { return sameText(c, name); }))
        unknown = name;
    }
    if (unknown.empty()) break;
    if (!cached)
      throw invalidRequest("Unknown identifier " + unknown + " in table " + schema.keyspace + "." +
                           schema.table);
  }
  if (bound.empty()) return false;
  if (keys) *keys = schema.keys;

  std::string columns, markers;
  for (const auto& [item, name] : bound) {
    if (!columns.empty()) columns += ',';
    columns += cqlIdentifier(name);
    markers += markers.empty() ? "?" : ",?";
  }
  const std::string statement = "insert into " + cqlIdentifier(schema.keyspace) + "." +
                                cqlIdentifier(schema.table) + " ( " + columns + " ) values ( " + markers +
                                " )";
  try {
    conn.RawAPI().prepare_cql3_query(prepared, statement, cassandra::Compression::NONE);
  } catch (const cassandra::InvalidRequestException&) {
    conn.forgetTableColumns(cacheKey);
    throw;
  }

  for (size_t m = 0; m < prepared.variable_names.size(); ++m) {
    const std::string marker = extractNameValue(prepared.variable_names[m]);
    const auto it =
        std::find_if(bound.begin(), bound.end(), [&](const auto& b) { return b.second == marker; });
    if (it == bound.end()) throw invalidRequest("The server named an unexpected column " + marker);
    const std::string type = m < prepared.variable_types.size()
                                 ? validatorToCqlType(prepared.variable_types[m])
                                 : std::string("text");
    values.push_back(cassandraItemBytes(*it->first, type, encoding, conn.collectionFieldWidth()));
  }
  if (values.size() != bound.size())
    throw invalidRequest("The server reported " + std::to_string(values.size()) + " markers for " +
                         std::to_string(bound.size()) + " values");
  return true;
}

}  // namespace

int insertCass(TCassandraConnection& conn, const std::string& keyspace, TConsistencyLevel consistency,
               const IBSONObject& document, const std::string& table, TTextEncoding encoding,
               std::vector<TCassandraSentColumn>* sent) {
  if (!document) return 0;
  cassandra::CqlPreparedResult prepared;
  std::vector<std::string> values, keys;
  // The reads and the prepare before the write send nothing of the row: one
  // whose answer did not come, or that the server answered with its own
  // time-out, leaves the row known not stored (NOT_OPEN, as a connection
  // that had ended before the write).
  using apache::thrift::transport::TTransportException;
  try {
    if (!prepareInsert(conn, keyspace, document, table, encoding, prepared, values, &keys)) return 0;
  } catch (const TTransportException& e) {
    if (e.getType() == TTransportException::NOT_OPEN) throw;
    throw TTransportException(TTransportException::NOT_OPEN, e.what());
  } catch (const cassandra::TimedOutException& e) {
    throw TTransportException(TTransportException::NOT_OPEN, e.what());
  }
  if (sent) {
    sent->clear();
    for (size_t m = 0; m < values.size() && m < prepared.variable_names.size(); ++m) {
      const std::string name = extractNameValue(prepared.variable_names[m]);
      sent->push_back({name,
                       m < prepared.variable_types.size() ? validatorToCqlType(prepared.variable_types[m])
                                                          : std::string("text"),
                       values[m], std::find(keys.begin(), keys.end(), name) != keys.end()});
    }
  }
  cassandra::CqlResult result;
  conn.RawAPI().execute_prepared_cql3_query(result, prepared.itemId, values, consistency);
  return 1;
}

bool insertHBase(hbase::HbaseIf& client, const std::string& table, TTextEncoding encoding,
                 const IBSONObject& document, std::string* sentKey, std::vector<hbase::Mutation>* sent) {
  if (!document) return false;
  const TBSONItem* rowKey = document->Find("rowkey");
  if (!rowKey) return false;
  // A key or qualifier that is not plain text travels as "&base64;" text
  // (hbaseNameText): its bytes are the decoded ones. A text as a database
  // stored it is its own bytes (see plainCqlBytes).
  const auto storedText = [](const TBSONItem& item) { return item.Value().isStoredText(); };
  const std::string rowKeyBytes = storedText(*rowKey) ? textToBytes(rowKey->Value().text(), encoding)
                                                      : hbaseNameBytes(itemText(*rowKey), encoding);

  std::map<std::string, hbase::ColumnDescriptor> descriptors;
  try {
    client.getColumnDescriptors(descriptors, table);
  } catch (const std::exception& e) {
    // Nothing of the row has gone out yet: a read that lost its answer
    // leaves the row known not stored, not of unknown outcome.
    if (writeFailureKind(e) == TWriteFailure::NoAnswer) throw EWriteNotSent(e.what());
    throw;
  }
  std::vector<std::string> families;
  for (const auto& entry : descriptors) {
    std::string family = bytesToText(entry.first, encoding);
    family.erase(std::remove(family.begin(), family.end(), ':'), family.end());
    families.push_back(family);
  }

  auto cellBytes = [&](const TBSONItem& item) -> std::string {
    if (item.ValueType() == bvtInterface)
      if (auto binary = item.GetAsBSONBinary()) return rawBytes(binary);
    // Binary values travel in JSON files as "&base64;" text: their bytes.
    if (storedText(item)) return textToBytes(item.Value().text(), encoding);
    return markedTextBytes(itemText(item), encoding);
  };
  // In a family's sub-document a member "family:qualifier" stands for the
  // qualifier (the HBase window names a qualifier that begins with its
  // family's name, or equals it, that way).
  auto subQualifier = [](const std::string& name, const std::string& family) {
    if (name.size() > family.size() && name[family.size()] == ':' && sameText(name.substr(0, family.size()), family))
      return name.substr(family.size() + 1);
    return sameText(name, family) ? std::string() : name;
  };
  auto mutation = [&](const std::string& family, const std::string& qualifier, std::string value) {
    hbase::Mutation m;
    m.column = textToBytes(family, encoding) + ":" + hbaseNameBytes(qualifier, encoding);
    m.value = std::move(value);
    return m;
  };

  std::vector<hbase::Mutation> mutations;
  for (int i = 0; i < document->Count(); ++i) {
    const TBSONItem& item = *document->GetItem(i);
    if (sameText(item.Name(), "rowkey")) continue;
    const auto dot = item.Name().find('.');
    const std::string familyPart = dot == std::string::npos ? item.Name() : trim(item.Name().substr(0, dot));
    const std::string qualifier =
        dot == std::string::npos ? std::string() : trim(item.Name().substr(dot + 1));
    const IBSONObject doc =
        item.ValueType() == bvtInterface && !item.GetAsBSONArray() ? item.GetAsBSONObject() : nullptr;
    // The family of that exact name; only when the table has none, the one
    // family whose name differs only in letter case. Families "f" and "F"
    // are two families: an item never writes to both.
    std::vector<std::string> matched;
    for (const auto& family : families)
      if (family == familyPart) matched = {family};
    if (matched.empty())
      for (const auto& family : families)
        if (sameText(familyPart, family)) matched.push_back(family);
    if (matched.size() > 1) matched.clear();
    for (const auto& family : matched) {
      if (doc) {
        for (int k = 0; k < doc->Count(); ++k) {
          const TBSONItem& member = *doc->GetItem(k);
          mutations.push_back(mutation(family, subQualifier(member.Name(), family), cellBytes(member)));
        }
      } else {
        mutations.push_back(mutation(family, sameText(qualifier, family) ? "" : qualifier, cellBytes(item)));
      }
    }
  }
  if (mutations.empty()) return false;
  if (sentKey) *sentKey = rowKeyBytes;
  if (sent) *sent = mutations;
  client.mutateRow(table, rowKeyBytes, mutations, {});
  return true;
}

TWriteFailure writeFailureKind(const std::exception& e) {
  using apache::thrift::transport::TTransportException;
  if (dynamic_cast<const EWriteNotSent*>(&e)) return TWriteFailure::NotSent;
  if (const auto* transport = dynamic_cast<const TTransportException*>(&e))
    return transport->getType() == TTransportException::NOT_OPEN ? TWriteFailure::NotSent
                                                                  : TWriteFailure::NoAnswer;
  if (dynamic_cast<const cassandra::TimedOutException*>(&e)) return TWriteFailure::NoAnswer;
  return TWriteFailure::Refused;
}
