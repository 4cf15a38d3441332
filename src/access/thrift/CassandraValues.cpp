// Display texts and binding bytes of CQL values (see CassandraHelpers.h).

#include <arpa/inet.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "access/bson/Base64.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/RegionalFormat.h"
#include "access/thrift/CassandraHelpers.h"
#include "access/thrift/CqlCodec.h"
#include "access/thrift/TextEncoder.h"
#include "access/thrift/TextUtil.h"

using namespace rudo::thrift::detail;

namespace {

bool isTextType(const std::string& t) { return t == "ascii" || t == "text" || t == "varchar"; }
bool isUuidType(const std::string& t) { return t == "uuid" || t == "timeuuid"; }

// "0.00####" with the regional decimal separator.
std::string formatFixed(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.6f", value);
  std::string s = buf;
  if (s == "-0.000000") s = "0.000000";
  const auto dot = s.find('.');
  while (s.size() > dot + 3 && s.back() == '0') s.pop_back();
  s[dot] = regionalFormat().decimalSeparator;
  return s;
}

std::string displayText(const std::string& type, const std::string& bytes, TTextEncoding encoding) {
  const std::string decoded = bytesToText(bytes, encoding);
  if (decoded.empty()) return {};
  if (isTextType(type)) return decoded;
  if (type == "blob") {
    // Shown as text only when the text gives the same bytes back: anything
    // else (control characters, bytes the encoding cannot decode) is
    // binary, so that a value read, shown and written again stays the same.
    const bool control = std::any_of(decoded.begin(), decoded.end(), [](char c) {
      return static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' && c != '\r';
    });
    bool sameBytes = false;
    try {
      sameBytes = textToBytes(decoded, encoding) == bytes;
    } catch (const ETextEncodingError&) {
    }
    // A text that starts with the marker is shown by its bytes too: shown
    // as itself it would read back as the bytes of its Base64.
    if (!control && sameBytes && !hasBinaryMarker(decoded)) return decoded;
    return binaryMarkerText(bytes);
  }
  if (type == "int" || type == "bigint" || type == "varint" || type == "counter")
    return signedBigEndianToDecimal(bytes);
  if (type == "decimal")
    return bytes.size() >= 4 ? cqlDecimalToText(bytes, regionalFormat().decimalSeparator) : "";
  if (isUuidType(type)) {
    if (bytes.size() == 16) return uuidToText(bytes);
    return bytes.size() >= 4
               ? std::to_string(static_cast<uint32_t>(readBigEndian(bytes.substr(bytes.size() - 4))))
               : std::string();
  }
  if (type == "double") return bytes.size() == 8 ? formatFixed(decodeDouble(bytes)) : std::string();
  if (type == "float") return bytes.size() == 4 ? formatFixed(decodeFloat(bytes)) : std::string();
  if (type == "boolean") return bytes.size() == 1 && bytes[0] == 1 ? "True" : "False";
  if (type == "inet") {
    // The address, not its raw bytes as text.
    char buf[INET6_ADDRSTRLEN] = {};
    if (bytes.size() == 4 || bytes.size() == 16)
      if (inet_ntop(bytes.size() == 4 ? AF_INET : AF_INET6, bytes.data(), buf, sizeof buf)) return buf;
    return "&base64;" + base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  if (type == "timestamp") {
    if (bytes.size() != 8) return {};
    return dateTimeToStr(unixMillisToDateTime(static_cast<int64_t>(readBigEndian(bytes))));
  }
  return decoded;
}

// A display text read back as a number, the way the collection texts show
// numbers: through the regional float format.
std::optional<double> textAsNumber(const std::string& text) {
  double v = 0;
  if (!regionalTextToDouble(text, v)) return std::nullopt;
  return v;
}

bool textAsBoolean(const std::string& text) {
  if (sameText(trim(text), "true")) return true;
  const auto n = textAsNumber(text);
  return n && *n != 0;
}

bool isExactNumberType(const std::string& t) {
  return t == "int" || t == "bigint" || t == "varint" || t == "counter" || t == "decimal";
}

// A number inside a collection's text: integers and decimals with every
// digit, doubles and floats as the shortest text that reads back as the
// same value ("." as the decimal point: the text is JSON; -0.0 keeps its
// sign and point, as JSON reads "-0" as the integer 0), NaN and the
// infinities by their CQL names (nonFiniteText); nullopt for any other type.
std::optional<std::string> exactElementNumber(const std::string& type, const std::string& bytes) {
  if (bytes.empty()) return std::nullopt;
  if (isExactNumberType(type)) {
    if (type == "decimal") return bytes.size() >= 4 ? std::optional(cqlDecimalToText(bytes, '.')) : std::nullopt;
    return signedBigEndianToDecimal(bytes);
  }
  char buf[64];
  std::to_chars_result r{};
  double value = 0;
  if (type == "double" && bytes.size() == 8)
    r = std::to_chars(buf, buf + sizeof buf, value = decodeDouble(bytes));
  else if (type == "float" && bytes.size() == 4)
    r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(value = decodeFloat(bytes)));
  else
    return std::nullopt;
  if (!std::isfinite(value)) return nonFiniteText(value);
  std::string text(buf, r.ptr);
  if (text == "-0") text = "-0.0";
  return text;
}

// A text as a JSON string: quotes, backslashes and control characters
// escaped, every other character as it is.
std::string jsonString(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string nestedCollectionText(const std::string& type, const std::string& bytes, TTextEncoding encoding,
                                 int fieldWidth);

// An element (or a map's value) inside a collection's text, which reads back
// as JSON: numbers with every digit, Booleans as True or False, timestamps
// with every millisecond (cqlTimestampText), a collection inside it as a
// JSON list or object (nestedCollectionText), any other value as a JSON
// string of its text (a blob's "&base64;" text when it is no plain text).
std::string elementText(const std::string& type, const std::string& bytes, TTextEncoding encoding,
                        int fieldWidth) {
  if (!cqlCollectionKind(type).empty()) return nestedCollectionText(type, bytes, encoding, fieldWidth);
  if (auto exact = exactElementNumber(type, bytes)) {
    double special = 0;
    return nonFiniteOfText(*exact, special) ? jsonString(*exact) : *exact;  // no JSON number
  }
  if (type == "timestamp" && bytes.size() == 8)
    return jsonString(cqlTimestampText(exactCqlValue(type, bytes).rawDouble()));
  const std::string text = formatCqlValue(type, bytes, encoding, false);
  if (type == "boolean") return textAsBoolean(text) ? "True" : "False";
  if (!isTextType(type) && type != "blob" && !bytes.empty())
    if (const auto n = textAsNumber(text)) return floatToStr(*n);
  return jsonString(text);
}

// A map's key: the JSON string of its text (timestamps with every
// millisecond).
std::string elementKeyText(const std::string& type, const std::string& bytes, TTextEncoding encoding) {
  if (auto exact = exactElementNumber(type, bytes)) return jsonString(*exact);
  if (type == "timestamp" && bytes.size() == 8)
    return jsonString(cqlTimestampText(exactCqlValue(type, bytes).rawDouble()));
  return jsonString(formatCqlValue(type, bytes, encoding, false));
}

// A collection inside a collection: a list or set as a JSON list, a map as a
// JSON object, empty ones as "[]" and "{}".
std::string nestedCollectionText(const std::string& type, const std::string& bytes, TTextEncoding encoding,
                                 int fieldWidth) {
  const std::string kind = cqlCollectionKind(type);
  const std::vector<std::string> args = cqlTypeArguments(type);
  const auto fields = readCollectionFields(bytes, fieldWidth, kind == "map");
  if (kind == "map") {
    if (!fields || fields->empty() || args.size() < 2) return "{}";
    std::string out;
    for (size_t i = 0; i + 1 < fields->size(); i += 2)
      out += (out.empty() ? "" : " , ") + elementKeyText(args[0], (*fields)[i], encoding) + " : " +
             elementText(args[1], (*fields)[i + 1], encoding, fieldWidth);
    return "{ " + out + " }";
  }
  if (!fields || fields->empty() || args.empty()) return "[]";
  std::string out;
  for (const auto& field : *fields)
    out += (out.empty() ? "" : " , ") + elementText(args[0], field, encoding, fieldWidth);
  return "[ " + out + " ]";
}

}  // namespace

std::string formatCqlValue(const std::string& cqlType, const std::string& bytes, TTextEncoding encoding,
                           bool quote) {
  if (bytes.empty()) return {};
  const std::string type = lower(trim(cqlType));
  const std::string text = displayText(type, bytes, encoding);
  if (quote && (isTextType(type) || type == "timestamp")) return "'" + text + "'";
  return text;
}

Variant exactCqlValue(const std::string& cqlType, const std::string& bytes) {
  const std::string type = lower(trim(cqlType));
  if (type == "double" && bytes.size() == 8) return Variant(decodeDouble(bytes));
  if (type == "float" && bytes.size() == 4) return Variant(decodeFloat(bytes));
  if (type == "timestamp" && bytes.size() == 8)
    return Variant::fromDateTime(unixMillisToDateTime(static_cast<int64_t>(readBigEndian(bytes))));
  return Variant();
}

std::string cqlFloatDisplayText(double value) { return formatFixed(value); }

std::string cqlTimestampText(TDateTime when) {
  const int64_t ms = dateTimeToUnixMillis(when);
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
}

std::string cqlExactNumberText(const Variant& value) {
  char buf[64];
  std::to_chars_result r{};
  if (value.kind() == varSingle)
    r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(value.rawDouble()));
  else if (value.kind() == varDouble)
    r = std::to_chars(buf, buf + sizeof buf, value.rawDouble());
  else
    return value.asString();
  if (!std::isfinite(value.rawDouble())) return nonFiniteText(value.rawDouble());
  std::string text(buf, r.ptr);
  if (const auto dot = text.find('.'); dot != std::string::npos) text[dot] = regionalFormat().decimalSeparator;
  return text;
}

std::string formatCqlMapValue(const std::string& bytes, const std::string& keyType,
                              const std::string& valueType, TTextEncoding encoding, int fieldWidth) {
  const auto fields = readCollectionFields(bytes, fieldWidth, true);
  if (!fields || fields->empty()) return {};
  const std::string kType = lower(trim(keyType));
  const std::string vType = lower(trim(valueType));
  std::string out;
  for (size_t i = 0; i + 1 < fields->size(); i += 2)
    out += elementKeyText(kType, (*fields)[i], encoding) + " : " +
           elementText(vType, (*fields)[i + 1], encoding, fieldWidth) + " , ";
  out.resize(out.size() - 3);
  return "{ " + out + " }";
}

std::string formatCqlCollectionValue(const std::string& bytes, const std::string& kind,
                                     const std::string& elementType, TTextEncoding encoding, int fieldWidth) {
  const auto fields = readCollectionFields(bytes, fieldWidth, false);
  if (!fields || fields->empty()) return {};
  const std::string type = lower(trim(elementType));
  std::string out;
  for (const auto& field : *fields) out += elementText(type, field, encoding, fieldWidth) + " , ";
  out.resize(out.size() - 3);
  return lower(trim(kind)) == "list" ? "[ " + out + " ]" : "{ " + out + " }";
}

const cassandra::Column* findCqlColumn(const ICqlRow& row, const std::string& column) {
  // The exactly spelled name first: quoted names "t" and "T" are two columns.
  for (const auto& c : row.columns)
    if (c.name == column) return &c;
  for (const auto& c : row.columns)
    if (sameText(c.name, column)) return &c;
  return nullptr;
}

std::string formatCqlColumnText(const cassandra::Column& c, TTextEncoding encoding, const std::string& cqlType,
                                int fieldWidth) {
  const std::string value = c.__isset.value ? c.value : std::string();
  const std::string type = lower(cqlType);
  const std::string kind = cqlCollectionKind(type);
  if (kind == "map") {
    std::string key, val;
    parseMapKeyValueTypes(type, key, val);
    return formatCqlMapValue(value, key, val, encoding, fieldWidth);
  }
  if (!kind.empty())
    return formatCqlCollectionValue(value, kind, parseCollectionElementType(type), encoding, fieldWidth);
  return formatCqlValue(type, value, encoding, false);
}

std::string getCqlColumnText(const ICqlRow& row, const std::string& column, TTextEncoding encoding,
                             const std::string& cqlType, int fieldWidth) {
  const cassandra::Column* c = findCqlColumn(row, column);
  return c ? formatCqlColumnText(*c, encoding, cqlType, fieldWidth) : std::string();
}

std::string valueToCqlBytes(const std::string& cqlType, const Variant& value, TTextEncoding encoding) {
  if (value.isNull() || value.isEmpty()) return {};
  if (value.isInterface())
    throw ECqlConversionError("A document, array or binary value has no CQL scalar form");
  const std::string text = value.asString();
  if (text.empty()) return {};
  const std::string type = lower(trim(cqlType));

  if (type == "timestamp") {
    TDateTime when = 0;
    if (value.isDateTime()) {
      when = value.rawDouble();
    } else if (trim(text).empty()) {
      throw ECqlConversionError("A blank text is not a valid date and time");
    } else if (!regionalTextToDateTime(text, when)) {
      throw ECqlConversionError("'" + text + "' is not a valid date and time");
    }
    return encodeBigEndian(dateTimeToUnixMillis(when), 8);
  }
  if (type == "double") return encodeDouble(variantAsDouble(value));
  if (type == "float") {
    // A typed text is read as a float of its own, not rounded twice by way of a double.
    double d = 0;
    if (value.isText() && regionalTextToDouble(value.text(), d)) {
      std::string machine = trim(value.text());
      std::replace(machine.begin(), machine.end(), regionalFormat().decimalSeparator, '.');
      float f = 0;
      const char* begin = machine.data() + (machine[0] == '+' ? 1 : 0);
      auto [end, ec] = std::from_chars(begin, machine.data() + machine.size(), f);
      if (ec == std::errc() && end == machine.data() + machine.size()) return encodeFloat(f);
    } else {
      d = variantAsDouble(value);
    }
    // A value fits a float when it rounds to one: the text of the largest
    // float (3.4028235E38) read as a double lies just above it.
    const double beyond = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);  // halfway to the next power of two
    if (std::isfinite(d) && std::fabs(d) >= beyond)
      throw ECqlConversionError("'" + text + "' does not fit a float");
    const double largest = static_cast<double>(std::numeric_limits<float>::max());
    if (std::isfinite(d) && std::fabs(d) > largest) d = std::copysign(largest, d);
    return encodeFloat(static_cast<float>(d));
  }
  if (type == "bigint") return encodeBigEndian(variantAsInt64(value), 8);
  if (type == "int") {
    const int64_t v = variantAsInt64(value);
    if (v < INT32_MIN || v > INT32_MAX) throw ECqlConversionError("'" + text + "' does not fit a 32-bit int");
    return encodeBigEndian(v, 4);
  }
  if (type == "varint") {
    if (value.isText()) return varintTextToCql(value.text());
    return encodeVarint(variantAsInt64(value));
  }
  if (type == "decimal") return decimalTextToCql(variantAsDecimalText(value));
  if (isUuidType(type)) {
    std::string bytes;
    if (!uuidFromText(trim(text), bytes)) throw ECqlConversionError("'" + text + "' is not a valid UUID");
    return bytes;
  }
  if (type == "boolean") return std::string(1, lower(text) == "true" ? '\1' : '\0');
  if (type == "inet") {
    unsigned char buf[16];
    const std::string address = trim(text);
    if (inet_pton(AF_INET, address.c_str(), buf) == 1) return std::string(reinterpret_cast<char*>(buf), 4);
    if (inet_pton(AF_INET6, address.c_str(), buf) == 1) return std::string(reinterpret_cast<char*>(buf), 16);
    throw ECqlConversionError("'" + text + "' is not a valid inet address");
  }
  // A blob's text stands for its bytes by the windows' one rule: "&base64;"
  // text for the bytes of its Base64, any other text for its own bytes.
  if (type == "blob") return markedTextBytes(text, encoding);
  return textToBytes(text, encoding);
}
