#pragma once

// Conversions between BSON documents, the parsed JSON objects every window
// and worker uses (nlohmann::ordered_json, member order kept) and the
// Variant values of grid cells; and the inverse of the export form, which
// turns a document that was read for output back into one fit to store.
//
// Conventions shared with the document conversions in access/bson: binary
// data travels as "&base64;" followed by standard Base64 text; a double quote
// inside a text value travels as "&quot;"; "&str;" is dropped on the way in;
// with the ignore-nulls flag, Null and blank members are left out.
//
// No state: any thread may call these routines on its own documents.

#include <concepts>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "access/bson/BSONObject.h"
#include "access/bson/BSONTypesFwd.h"
#include "access/bson/Variant.h"

// A BSON document as a JSON object. Member names lose everything up to and
// including their first "." and are then trimmed ("src.a" becomes "a"; names
// without "." stay as they are). Values, first rule that applies:
//  - array: a JSON list; DBRef: the text database "." collection; document:
//    a JSON object (names cut the same way);
//  - binary: "&base64;" and the Base64 of its bytes;
//  - symbol, code, code with scope (scope dropped), regular expression
//    (options dropped): their text;
//  - timestamp: its time as a date-time in the regional format;
//  - a value whose text is "true" or "false" in any letter case: a Boolean
//    (Boolean items, and texts spelling these words);
//  - 32-bit and 64-bit integers: a JSON integer when it fits 32 bits, else
//    the text of its digits; doubles: a JSON number;
//  - anything else: the text (double quotes as "&quot;", date-times in the
//    regional format), or null for Null and blank text.
// A value with no text form that no rule takes (an ObjectId) raises
// EVariantTypeCastError.
//
// With TJsonWholeNumbers::AsNumbers (the form a load writes into a JSON
// target) every whole number is the JSON integer it is, also beyond 32 bits,
// and a double that is a negative zero stays -0.0: a number is never
// written as a text, nor does a zero lose its sign.
enum class TJsonWholeNumbers { TextBeyond32Bits, AsNumbers };
nlohmann::ordered_json bsonToJson(const IBSONObject& document,
                                  TJsonWholeNumbers whole = TJsonWholeNumbers::TextBeyond32Bits);
// The same rules for each element of an array, in order.
nlohmann::ordered_json bsonArrayToJsonList(const IBSONArray& array,
                                           TJsonWholeNumbers whole = TJsonWholeNumbers::TextBeyond32Bits);
// Whether a value is a double holding a negative zero (the document model
// types it as the whole number 0).
bool isNegativeZero(const Variant& v);

// Adds one member typed from a grid cell's value (nothing when object is
// null), by the kind's name (varTypeName):
//  "varUnknown": the value's text (an ObjectId has none: EVariantTypeCastError);
//  "varBoolean", and "varString" spelling true or false: a Boolean;
//  the integer, single and double kinds: a number;
//  "varDate": its regional text;
//  otherwise: its text with double quotes as "&quot;", or null for Null,
//  empty and blank values. Currency, 8-bit values and wide text become text.
void addJsonMember(nlohmann::ordered_json* object, const std::string& name, const Variant& v);
// The same for one element appended to a JSON list (nothing when list is null).
void addJsonListItem(nlohmann::ordered_json* list, const Variant& v);

// A document read for output (the export form) made fit to store, keeping
// the item order: "&base64;" texts (the marker in exactly this lower-case
// spelling) become binary values of their decoded bytes, other texts that
// count as binary (control characters) binary values of their own bytes,
// other texts are unescaped (trimmed, "&quot;" back to '"', "&str;" gone);
// blank texts and Nulls are left out under ignoreNulls, else stored as Null;
// an ObjectId "_id" becomes a fresh object with the same digits and any other
// "_id" is kept as it is; nested documents and arrays are handled alike,
// DBRefs and the other BSON value objects are kept; names that differ only
// in letter case stay separate members. A text as a database stored it
// (Variant::isStoredText, not blank) is kept exactly as it is: it was read
// as a text and is written as one. Raises EBSONValueTypeUnknown for a
// value the document model cannot type.
IBSONObject bsonForInsert(const IBSONObject& document, bool ignoreNulls);
IBSONArray bsonArrayForInsert(const IBSONArray& array, bool ignoreNulls);

// The text without any character below 32 (tab, carriage return and line
// feed included).
std::string stripControlChars(const std::string& text);

namespace detail {
// The export form of a cursor's next document under a name prefix; see
// subDocumentForExport.
IBSONObject prefixedExportForm(const std::string& prefix, IBSONObject document, bool ignoreNulls);
}  // namespace detail

// The next document of a MongoDB cursor for a nested data source: the
// cursor's next document (a new empty one when it has none) in export form
// (texts the database stored kept as they are, quotes included), its
// top-level names prefixed with prefix and "." when prefix is not empty;
// an empty document is returned as it is. Any cursor handle with HasNext()
// and Next() serves (IMongoDBCursor).
template <class Cursor>
requires requires(const Cursor& c) {
  { c->HasNext() } -> std::convertible_to<bool>;
  { c->Next() } -> std::convertible_to<IBSONObject>;
}
IBSONObject subDocumentForExport(const std::string& prefix, const Cursor& cursor, bool ignoreNulls) {
  IBSONObject document = cursor && cursor->HasNext() ? IBSONObject(cursor->Next()) : TBSONObject::Create();
  return detail::prefixedExportForm(prefix, std::move(document), ignoreNulls);
}
