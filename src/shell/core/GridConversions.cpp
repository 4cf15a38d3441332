#include "shell/core/GridConversions.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

#include "access/bson/BSONTypes.h"
#include "access/bson/Base64.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/JsonMembers.h"
#include "access/bson/RegionalFormat.h"

namespace {

using json = nlohmann::ordered_json;

std::string lowerAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool isTrue(const std::string& text) { return lowerAscii(text) == "true"; }
bool isTrueOrFalse(const std::string& text) { return isTrue(text) || lowerAscii(text) == "false"; }

// The bytes of a binary value, read without moving its stream.
TBytes binaryBytes(const IBSONBinary& b) {
  const TMemoryStream& s = b->GetStream();
  return TBytes(s.Memory(), s.Memory() + s.size());
}

std::string base64Text(const IBSONBinary& b) { return "&base64;" + base64Encode(binaryBytes(b)); }

// The BSON value objects that the conversions pass on unchanged.
bool isKeptValueObject(const Variant& v) {
  return variantAs<TBSONBinary>(v) || variantAs<TBSONSymbol>(v) || variantAs<TBSONCode>(v) ||
         variantAs<TBSONCode_W_Scope>(v) || variantAs<TBSONTimeStamp>(v) || variantAs<TBSONRegEx>(v);
}

bool isIdName(const std::string& name) { return lowerAscii(name) == "_id"; }

// ---- BSON to JSON --------------------------------------------------------

// A member name without everything up to its first ".", trimmed.
std::string memberName(const std::string& name) {
  const size_t dot = name.find('.');
  return dot == std::string::npos ? name : detail::trimText(name.substr(dot + 1));
}

// The JSON text of escapeQuotes(v), or null.
json escapedTextOrNull(const Variant& v) {
  const Variant e = escapeQuotes(v);
  if (e.isNull()) return json(nullptr);
  return json(e.asString());
}

json itemToJson(const TBSONItem& item, TJsonWholeNumbers whole) {
  const Variant& v = item.Value();
  if (auto a = variantAs<TBSONArray>(v)) return bsonArrayToJsonList(a, whole);
  if (auto r = variantAs<TBSONDBRef>(v)) return json(r->GetDB() + "." + r->GetCollection());
  if (auto d = variantAs<TBSONObject>(v)) return bsonToJson(d, whole);
  if (auto b = variantAs<TBSONBinary>(v)) return json(base64Text(b));
  if (auto s = variantAs<TBSONSymbol>(v)) return json(s->GetSymbol());
  if (auto c = variantAs<TBSONCode>(v)) return json(c->GetCode());
  if (auto c = variantAs<TBSONCode_W_Scope>(v)) return json(c->GetCode());
  if (auto r = variantAs<TBSONRegEx>(v)) return json(r->GetPattern());
  if (auto t = variantAs<TBSONTimeStamp>(v))
    return json(dateTimeToStr(unixTimeToDateTime(t->GetTime())));
  // Scalars. A step that fails (no text form, an integer beyond 32 bits)
  // falls back to the text rule, which fails in turn for a value without text.
  try {
    if (isTrueOrFalse(v.asString())) return json(isTrue(v.asString()));
    if ((item.ValueType() == bvtInteger || item.ValueType() == bvtInt64) && !item.HoldsFraction()) {
      if (whole == TJsonWholeNumbers::AsNumbers)
        return isNegativeZero(v) ? json(-0.0) : json(item.GetAsInt64());
      const int64_t n = item.GetAsInt64();
      if (n < INT32_MIN || n > INT32_MAX) throw EVariantTypeCastError("integer out of the 32-bit range");
      return json(static_cast<int32_t>(n));
    }
    if (item.ValueType() == bvtDouble || item.HoldsFraction()) return json(item.GetAsFloat());
  } catch (const std::exception&) {
  }
  return escapedTextOrNull(v);
}

json variantToJson(const Variant& v) {
  const std::string name = varTypeName(v);
  if (name == "varUnknown") return json(v.asString());
  if (name == "varBoolean") return json(v.asBoolean());
  if (name == "varString" && isTrueOrFalse(v.asString())) return json(isTrue(v.asString()));
  if (name == "varSmallInt" || name == "varInteger" || name == "varWord" || name == "varLongWord" ||
      name == "varInt64")
    return json(v.asInt64());
  if (name == "varSingle" || name == "varDouble") return json(v.asDouble());
  if (name == "varDate") return json(v.asString());
  // Binary texts go through the same rule: in UTF-8 the 8-bit round trip
  // leaves them unchanged.
  if (v.isNull()) return json(nullptr);
  return escapedTextOrNull(v);
}

// ---- Export form back to a storable document ---------------------------------

// The stored form of one value, or nothing when it is left out.
std::optional<Variant> valueForInsert(const TBSONItem& item, bool ignoreNulls, bool inDocument) {
  const Variant& v = item.Value();
  if (auto a = variantAs<TBSONArray>(v)) return Variant(bsonArrayForInsert(a, ignoreNulls));
  if (variantAs<TBSONDBRef>(v)) return v;
  if (auto d = variantAs<TBSONObject>(v)) return Variant(bsonForInsert(d, ignoreNulls));
  if (item.ValueType() == bvtString) {
    const std::string& t = v.text();
    if (detail::isBlank(t)) {
      if (ignoreNulls) return std::nullopt;
      return Variant::Null();
    }
    // A text as the database stored it is a text: neither a "&base64;"
    // marker, nor control bytes, nor blanks or entities in it make it
    // anything else, and the encoder writes it as a string whatever it reads
    // like (a braced GUID, "MinKey").
    if (v.isStoredText()) return v;
    if (isBinaryValue(Variant(detail::trimText(t)), false)) {
      IBSONBinary b = TBSONBinary::Create(BSON_SUBTYPE_GENERIC);
      const TBytes bytes =
          t.find("&base64;") != std::string::npos ? base64Decode(stripBase64Prefix(t)) : textToByteList(t);
      if (!bytes.empty()) b->GetStream().Write(bytes.data(), static_cast<int64_t>(bytes.size()));
      b->GetStream().Seek(0, soBeginning);
      return Variant(b);
    }
    return unescapeValue(v);
  }
  if (isKeptValueObject(v)) return v;
  if (inDocument && isIdName(item.Name())) {
    if (auto oid = variantAs<TBSONObjectId>(v)) return Variant(TBSONObjectId::NewFromOID(oid->GetOID()));
    return v;
  }
  if (!v.isNull() && !v.isEmpty()) return v;
  if (ignoreNulls) return std::nullopt;
  return Variant::Null();
}

}  // namespace

json bsonToJson(const IBSONObject& document, TJsonWholeNumbers whole) {
  json out = json::object();
  if (!document) return out;
  TJsonMembers members(out);
  for (int i = 0; i < document->Count(); ++i) {
    const TBSONItem* item = document->GetItem(i);
    members[memberName(item->Name())] = itemToJson(*item, whole);
  }
  return out;
}

json bsonArrayToJsonList(const IBSONArray& array, TJsonWholeNumbers whole) {
  json out = json::array();
  if (!array) return out;
  for (int i = 0; i < array->Count(); ++i) out.push_back(itemToJson(*array->GetItem(i), whole));
  return out;
}

bool isNegativeZero(const Variant& v) {
  return v.kind() == varDouble && v.rawDouble() == 0 && std::signbit(v.rawDouble());
}

void addJsonMember(json* object, const std::string& name, const Variant& v) {
  if (!object) return;
  if (!object->is_object()) *object = json::object();
  (*object)[name] = variantToJson(v);
}

void addJsonListItem(json* list, const Variant& v) {
  if (!list) return;
  if (!list->is_array()) *list = json::array();
  list->push_back(variantToJson(v));
}

IBSONObject bsonForInsert(const IBSONObject& document, bool ignoreNulls) {
  IBSONObject out = TBSONObject::Create();
  if (!document) return out;
  for (int i = 0; i < document->Count(); ++i) {
    const TBSONItem* item = document->GetItem(i);
    // Appended as it is: names that differ only in letter case stay apart.
    if (auto v = valueForInsert(*item, ignoreNulls, true))
      appendBsonMember(*out, item->Name(), std::move(*v));
  }
  return out;
}

IBSONArray bsonArrayForInsert(const IBSONArray& array, bool ignoreNulls) {
  IBSONArray out = TBSONArray::Create();
  if (!array) return out;
  for (int i = 0; i < array->Count(); ++i)
    if (auto v = valueForInsert(*array->GetItem(i), ignoreNulls, false)) out->Put(*v);
  return out;
}

std::string stripControlChars(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 32) out += c;
  return out;
}

IBSONObject detail::prefixedExportForm(const std::string& prefix, IBSONObject document, bool ignoreNulls) {
  if (!document || document->Count() == 0) return document ? document : TBSONObject::Create();
  // Texts the database stored stay exactly those texts (see bsonForInsert).
  return bsonForExport(document, ignoreNulls, prefix.empty() ? std::string() : prefix + ".", true);
}
