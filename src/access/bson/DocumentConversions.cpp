#include "access/bson/DocumentConversions.h"

#include <charconv>
#include <cmath>

#include "access/bson/BSONTypes.h"
#include "access/bson/Base64.h"
#include "access/bson/RegionalFormat.h"

namespace detail {

std::string trimText(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
  return std::string(text.substr(first, last - first));
}

bool isBlank(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

}  // namespace detail

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Position of an ASCII needle in the text, letter case ignored.
size_t findNoCase(const std::string& text, std::string_view needle, size_t from = 0) {
  if (needle.size() > text.size()) return std::string::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < needle.size() && lowerAscii(text[i + j]) == needle[j]) ++j;
    if (j == needle.size()) return i;
  }
  return std::string::npos;
}

std::string replaceNoCase(const std::string& text, std::string_view needle, std::string_view with) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = findNoCase(text, needle, from)) != std::string::npos; from = at + needle.size()) {
    out.append(text, from, at - from);
    out += with;
  }
  out.append(text, from, std::string::npos);
  return out;
}

// The kinds the conversions treat as numbers (not 8-bit, currency or 64-bit unsigned).
bool isNumeric(const Variant& v) {
  switch (v.kind()) {
    case varSmallInt:
    case varInteger:
    case varSingle:
    case varDouble:
    case varWord:
    case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}

// A floating value as its text (15 significant digits, 7 for a single) read
// back; false when the text is no number (NaN, infinities).
bool readBackDouble(const Variant& v, double& out) {
  double d = v.rawDouble();
  if (v.kind() == varDouble && std::isfinite(d)) {
    // Values of at most 15 significant digits read back as themselves.
    if (d == std::trunc(d) && std::fabs(d) < 1e15) {
      out = d;
      return true;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    int digits = 0;
    bool leading = true;
    for (const char* c = buf; c < r.ptr && *c != 'e'; ++c) {
      if (*c < '0' || *c > '9') continue;
      if (leading && *c == '0') continue;
      leading = false;
      ++digits;
    }
    if (digits <= 15) {
      out = d;
      return true;
    }
  }
  std::string text = floatToText(v.rawDouble(), v.kind() == varSingle ? 7 : 15, '.');
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, out);
  return r.ec == std::errc() && r.ptr == end;
}

// Putting a number: integers exactly as 64-bit integers, floating values as
// the double read back from their text.
Variant numberValue(const Variant& v) {
  if (v.isInteger()) return Variant(static_cast<long long>(v.rawInt()));
  double d;
  return readBackDouble(v, d) ? Variant(d) : v;
}

bool isTrueOrFalse(const Variant& v) {
  if (varTypeName(v) != "varString" || !v.isText()) return false;
  const std::string& t = v.text();
  if (t.size() != 4 && t.size() != 5) return false;
  std::string lower;
  for (char c : t) lower += lowerAscii(c);
  return lower == "true" || lower == "false";
}

bool textIsTrue(const Variant& v) { return lowerAscii(v.text()[0]) == 't'; }

Variant jsonScalar(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::boolean:
      return Variant(value.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer:
      return Variant(value.get<long long>());
    case nlohmann::ordered_json::value_t::number_unsigned: {
      auto u = value.get<unsigned long long>();
      if (u <= static_cast<unsigned long long>(INT64_MAX)) return Variant(static_cast<long long>(u));
      return Variant(static_cast<double>(u));
    }
    default:
      return Variant(value.get<double>());
  }
}

IBSONBinary jsonBinary(const nlohmann::ordered_json& value) {
  IBSONBinary bin = TBSONBinary::Create();
  const auto& bytes = value.get_binary();
  bin->GetStream().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bin;
}

Variant exportValue(const TBSONItem& item, bool ignoreNulls, bool isId, bool& leaveOut);

}  // namespace

IBSONObject jsonToBson(const nlohmann::ordered_json& object, bool ignoreNulls, const std::string& prefix) {
  if (!object.is_object())
    throw EIllegalArgumentException("A JSON object is required, not " + std::string(object.type_name()) +
                                    ".");
  IBSONObject doc = TBSONObject::Create();
  for (const auto& [name, value] : object.items()) {
    std::string key = prefix + name;
    if (value.is_null()) {
      doc->Put(key, Variant::Null());
    } else if (value.is_object()) {
      doc->Put(key, jsonToBson(value, ignoreNulls, prefix));
    } else if (value.is_array()) {
      doc->Put(key, jsonListToBson(value, ignoreNulls));
    } else if (value.is_string()) {
      doc->Put(key, unescapeValue(Variant::wideText(value.get<std::string>())));
    } else if (value.is_binary()) {
      doc->Put(key, jsonBinary(value));
    } else {
      putBsonValue(doc, key, jsonScalar(value), ignoreNulls);
    }
  }
  return doc;
}

IBSONArray jsonListToBson(const nlohmann::ordered_json& list, bool ignoreNulls) {
  if (!list.is_array())
    throw EIllegalArgumentException("A JSON list is required, not " + std::string(list.type_name()) + ".");
  IBSONArray array = TBSONArray::Create();
  for (const auto& value : list) {
    if (value.is_null()) {
      array->Put(Variant::Null());
    } else if (value.is_object()) {
      array->Put(jsonToBson(value, ignoreNulls, {}));
    } else if (value.is_array()) {
      array->Put(jsonListToBson(value, ignoreNulls));
    } else if (value.is_string()) {
      array->Put(unescapeValue(Variant::wideText(value.get<std::string>())));
    } else if (value.is_binary()) {
      array->Put(jsonBinary(value));
    } else {
      putBsonArrayValue(array, jsonScalar(value), ignoreNulls);
    }
  }
  return array;
}

void putBsonValue(const IBSONObject& doc, const std::string& name, const Variant& v, bool ignoreNulls) {
  if (v.kind() == varUnknown) {
    doc->Put(name, v);
    return;
  }
  // Booleans, numbers and date-times always have a text, so they are never
  // taken for Null; the other kinds go through escapeQuotes.
  if (v.isBoolean() || v.isDateTime()) {
    doc->Put(name, v);
    return;
  }
  if (isNumeric(v)) {
    doc->Put(name, numberValue(v));
    return;
  }
  Variant escaped = v.isNull() ? Variant::Null() : escapeQuotes(v);
  if (escaped.isNull()) {
    if (!ignoreNulls) doc->Put(name, Variant::Null());
  } else if (isTrueOrFalse(v)) {
    doc->Put(name, textIsTrue(v));
  } else {
    doc->Put(name, std::move(escaped));
  }
}

void putBsonArrayValue(const IBSONArray& array, const Variant& v, bool ignoreNulls) {
  if (v.kind() == varUnknown) {
    array->Put(v);
  } else if (v.isNull()) {
    if (!ignoreNulls) array->Put(Variant::Null());
  } else if (v.isBoolean()) {
    array->Put(v);
  } else if (isTrueOrFalse(v)) {
    array->Put(textIsTrue(v));
  } else if (isNumeric(v) || v.isDateTime()) {
    array->Put(v);
  } else {
    array->Put(escapeQuotes(v));
  }
}

namespace {

// The export form of one item's value; leaveOut when it is not to be put.
Variant exportValue(const TBSONItem& item, bool ignoreNulls, bool isId, bool& leaveOut) {
  leaveOut = false;
  const Variant& value = item.Value();
  if (item.ValueType() == bvtInterface) {
    TInterfacedObject* p = value.asInterface().get();
    if (auto array = item.GetAsBSONArray()) return Variant(bsonArrayForExport(array, ignoreNulls));
    if (dynamic_cast<TBSONDBRef*>(p)) return value;
    if (auto doc = item.GetAsBSONObject()) return Variant(bsonForExport(doc, ignoreNulls, {}));
    if (auto* bin = dynamic_cast<TBSONBinary*>(p)) {
      const TMemoryStream& stream = bin->GetStream();
      if (stream.size() <= 0) {
        leaveOut = true;
        return {};
      }
      return Variant("&base64;" + base64Encode(stream.Memory(), static_cast<size_t>(stream.size())));
    }
    if (isId)
      if (auto oid = item.GetAsObjectId()) return Variant(TBSONObjectId::NewFromOID(oid->GetOID()));
    return value;
  }
  if (item.ValueType() == bvtString) {
    if (detail::isBlank(value.text())) {
      leaveOut = ignoreNulls;
      return Variant::Null();
    }
    return escapeQuotes(value);
  }
  if (isId) return value;
  if (item.ValueType() == bvtNull) {
    leaveOut = ignoreNulls;
    return Variant::Null();
  }
  return value;
}

}  // namespace

IBSONObject bsonForExport(const IBSONObject& doc, bool ignoreNulls, const std::string& prefix) {
  IBSONObject out = TBSONObject::Create();
  for (int i = doc->Count() - 1; i >= 0; --i) {
    const TBSONItem& item = *doc->GetItem(i);
    bool leaveOut;
    Variant value = exportValue(item, ignoreNulls, detail::sameKey(item.Name(), "_id"), leaveOut);
    if (!leaveOut) out->Put(prefix + item.Name(), std::move(value));
  }
  return out;
}

IBSONArray bsonArrayForExport(const IBSONArray& array, bool ignoreNulls) {
  IBSONArray out = TBSONArray::Create();
  for (int i = 0; i < array->Count(); ++i) {
    bool leaveOut;
    Variant value = exportValue(*array->GetItem(i), ignoreNulls, false, leaveOut);
    if (!leaveOut) out->Put(std::move(value));
  }
  return out;
}

Variant escapeQuotes(const Variant& v) {
  if (v.isNull()) return Variant::Null();
  std::string text = v.asString();
  if (detail::isBlank(text)) return Variant::Null();
  if (text.find('"') == std::string::npos) return v;
  std::string out;
  for (char c : text) {
    if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return Variant(std::move(out));
}

Variant unescapeValue(const Variant& v) {
  if (v.isNull()) return Variant::Null();
  if (v.isText()) {
    // Nothing to trim or replace: the text as it is.
    const std::string& t = v.text();
    if (!t.empty() && static_cast<unsigned char>(t.front()) > 32 &&
        static_cast<unsigned char>(t.back()) > 32 && t.find('&') == std::string::npos)
      return Variant(t);
  }
  std::string text = v.asString();
  if (detail::isBlank(text)) return Variant(std::string());
  if (isNumeric(v)) {
    if (v.isInteger()) {
      // Integers beyond 2^53 have no exact double: they stay integers.
      int64_t i = v.rawInt();
      if (i > (int64_t{1} << 53) || i < -(int64_t{1} << 53)) return v;
      return Variant(static_cast<double>(i));
    }
    double d;
    if (readBackDouble(v, d)) return Variant(d);
    return Variant(detail::trimText(text));
  }
  return Variant(replaceNoCase(replaceNoCase(detail::trimText(text), "&quot;", "\""), "&str;", ""));
}

bool isBinaryValue(const Variant& v, bool removeLineBreaks) {
  if (v.isNull() || v.isEmpty() || v.isNumber() || v.isBoolean() || v.isInterface()) return false;
  std::string text;
  try {
    text = v.asString();
  } catch (const EVariantTypeCastError&) {
    return false;
  }
  if (detail::isBlank(text)) return false;
  if (findNoCase(text.substr(0, 8), "&base64;") == 0) return true;
  if (removeLineBreaks) {
    std::string joined;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
        continue;
      }
      joined += text[i];
    }
    text = std::move(joined);
  }
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 32 && b != 9 && b != 10 && b != 13) return true;
  }
  return false;
}

std::string stripBase64Prefix(const std::string& text) {
  std::string out = text;
  size_t at = findNoCase(out, "&base64;");
  if (at != std::string::npos) out.erase(at, 8);
  std::string result;
  for (char c : out)
    if (c != '\\') result += c;
  return result;
}

TBytes textToByteList(const std::string& text, TByteList* list) {
  TBytes bytes(text.begin(), text.end());
  if (list) list->push_back(bytes);
  return bytes;
}

TBytes streamToBytes(TStream& stream, TByteList* list) {
  stream.SetPosition(0);
  TBytes bytes(static_cast<size_t>(stream.Size()));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (list) list->push_back(bytes);
  return bytes;
}

void bytesToStream(const TBytes& bytes, TStream& stream) {
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void releaseByteList(TByteList* list) {
  if (list) list->clear();
}

TDateTime unixTimeToDateTime(int64_t seconds) { return seconds / 86400.0 + 25569; }

std::string extractNameValue(const std::string& text) {
  size_t at = findNoCase(text, "name=");
  if (at == std::string::npos) return text;
  std::string rest = detail::trimText(text.substr(at + 5));
  size_t comma = rest.find(',');
  return detail::trimText(comma == std::string::npos ? rest : rest.substr(0, comma));
}
