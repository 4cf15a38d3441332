#include "access/thrift/CassandraCells.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "access/bson/DocumentConversions.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/RowWriters.h"
#include "access/thrift/TextUtil.h"
#include "shell/core/CellTyping.h"
#include "shell/core/JSONText.h"

using rudo::thrift::detail::lower;
using rudo::thrift::detail::trim;

Variant cassandraCellValue(const cassandra::Column& column, const std::string& cqlType,
                           TTextEncoding encoding, int fieldWidth) {
  // Doubles, floats and timestamps keep their stored value (the cell still
  // shows its display text): an editor starts from it and an unchanged
  // cell is written back as it was read, milliseconds and every digit.
  if (column.__isset.value) {
    Variant exact = exactCqlValue(cqlType, column.value);
    if (!exact.isEmpty()) return exact;
  }
  const Variant text = Variant::wideText(formatCqlColumnText(column, encoding, cqlType, fieldWidth));
  // Texts and blobs are kept as read (no blank trimmed, no entity
  // replaced): an edit of the cell changes only what the user typed.
  const std::string type = lower(trim(cqlType));
  if (type == "text" || type == "ascii" || type == "varchar" || type == "blob") return text;
  std::optional<nlohmann::ordered_json> unused;
  return isJSONText(text, unused, false) ? text : unescapeValue(text);
}

std::string cassandraCellBytes(const Variant& value, const std::string& cqlType, TTextEncoding encoding,
                               int fieldWidth) {
  const std::string type = lower(cqlType);
  const std::string kind = cqlCollectionKind(type);
  if (kind == "map") {
    std::string keyType, valueType;
    parseMapKeyValueTypes(type, keyType, valueType);
    return getMapData(keyType, valueType, value, encoding, fieldWidth);
  }
  if (!kind.empty()) return getSetData(parseCollectionElementType(type), value, encoding, fieldWidth);
  if (value.isNull()) return {};
  return valueToCqlBytes(type, value, encoding);
}

namespace {
// A set's or map's bytes as the server keeps the value: a set holds each
// element once and a map each key once (its last value), in the order of
// their type, so a set written as [3, 1, 3] reads back as {1, 3}. Both
// sides of a comparison go through this: the elements in the order of
// their bytes. A list, or bytes that do not read as a collection, stay as
// they are.
std::string storedCollectionBytes(const std::string& bytes, const std::string& kind, int fieldWidth) {
  if (kind != "set" && kind != "map") return bytes;
  const size_t width = fieldWidth == 2 ? 2 : 4;
  size_t at = 0;
  auto number = [&](int64_t& n) {
    if (bytes.size() - at < width) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    at += width;
    n = width == 2 ? static_cast<int64_t>(v) : static_cast<int64_t>(static_cast<int32_t>(v));
    return true;
  };
  auto field = [&](std::string& out) {
    int64_t n = 0;
    if (!number(n)) return false;
    if (n < 0) {  // a null element
      out = std::string(1, '\xFF');
      return true;
    }
    if (bytes.size() - at < static_cast<size_t>(n)) return false;
    out = "\x00" + bytes.substr(at, static_cast<size_t>(n));
    at += static_cast<size_t>(n);
    return true;
  };
  int64_t count = 0;
  if (!number(count) || count < 0) return bytes;
  std::map<std::string, std::string> entries;
  for (int64_t i = 0; i < count; ++i) {
    std::string key, value;
    if (!field(key) || (kind == "map" && !field(value))) return bytes;
    entries[key] = value;
  }
  if (at != bytes.size()) return bytes;
  std::string out = std::to_string(entries.size()) + ":";
  for (const auto& [key, value] : entries)
    out += std::to_string(key.size()) + ":" + key + std::to_string(value.size()) + ":" + value;
  return out;
}
}  // namespace

bool sameCassandraCell(const Variant& a, const Variant& b, const std::string& cqlType, TTextEncoding encoding,
                       int fieldWidth) {
  try {
    const std::string kind = cqlCollectionKind(lower(cqlType));
    return storedCollectionBytes(cassandraCellBytes(a, cqlType, encoding, fieldWidth), kind, fieldWidth) ==
           storedCollectionBytes(cassandraCellBytes(b, cqlType, encoding, fieldWidth), kind, fieldWidth);
  } catch (const std::exception&) {
    return sameCellValue(a, b);
  }
}
