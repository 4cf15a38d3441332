#pragma once

// The shared document conversions between parsed JSON (nlohmann::ordered_json,
// which keeps member order), BSON documents, variant values and byte arrays,
// with the conventions every window and load worker relies on:
// - binary data travels as text: "&base64;" and standard Base64 (line breaks
//   allowed), or as text whose bytes hold control characters;
// - a double quote inside a text value travels as "&quot;";
// - "&str;" is removed from text values on their way into a document;
// - with the ignore-nulls flag, Null (and blank text) members are left out.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "access/bson/BSONTypesFwd.h"
#include "access/bson/Stream.h"
#include "access/bson/Variant.h"

using TBytes = std::vector<uint8_t>;
// Records byte arrays for a caller; it never owns them (each array is a value).
using TByteList = std::vector<TBytes>;

// A JSON object as a new document; member names get the prefix, also in
// nested objects (not in lists). Texts stay texts (unescapeValue); numbers
// and Booleans are put typed (putBsonValue; integers exactly); JSON null is
// stored as Null even with ignoreNulls. Members are kept as they come: a
// repeated name retypes the first member, names that differ only in letter
// case are separate members. Raises EIllegalArgumentException for a value
// that is not an object and for nesting deeper than the codec allows.
IBSONObject jsonToBson(const nlohmann::ordered_json& object, bool ignoreNulls,
                       const std::string& prefix = {});
// A JSON object's text as a new document, read straight into the document
// without a parsed JSON model and converted by the rules of jsonToBson (the
// bulk paths: imports, JSON-file loads, query texts). A leading UTF-8 byte
// order mark is skipped. Text that is no JSON, is not valid UTF-8, holds no
// object, or nests deeper than the codec allows raises
// EIllegalArgumentException with the reason. The documents keep the text's
// members in a compact form, about the text's size, and make each
// document's items when it is first read or changed (from any thread); a
// document written as BSON before it is read makes none. The whole text is
// checked here. With `exactTexts` every JSON
// string is kept as the file holds it (no blank trimmed, no entity replaced
// but "&quot;", the quote the exports write): for values that are bytes of
// their own, as an HBase cell's are.
IBSONObject jsonTextToBson(std::string_view text, bool ignoreNulls, const std::string& prefix = {},
                           bool exactTexts = false);
// A JSON list as a new array, elements converted as by jsonToBson.
IBSONArray jsonListToBson(const nlohmann::ordered_json& list, bool ignoreNulls);

// Puts a value typed: interfaces as they are; Null and blank text left out
// with ignoreNulls (else Null); Booleans, and 8-bit text "true"/"false" in any
// case, as Booleans; numbers as doubles read back from their shortest text
// (a double is itself; integers exactly), so whole numbers become 64-bit
// integers; date-times as they are; anything else through escapeQuotes.
void putBsonValue(const IBSONObject& doc, const std::string& name, const Variant& value, bool ignoreNulls);
// The same under exactly this name (see TBSONObject::PutExact).
void putExactBsonValue(const IBSONObject& doc, const std::string& name, const Variant& value, bool ignoreNulls);
// The same for appending to an array, except that only Null is left out with
// ignoreNulls (blank text becomes a Null element) and numbers are appended
// as they are.
void putBsonArrayValue(const IBSONArray& array, const Variant& value, bool ignoreNulls);

// A copy for output: binary as "&base64;" text (empty binary left out), texts
// with "&quot;" (blank text left out with ignoreNulls, else Null), documents
// and arrays copied the same way, an "_id" ObjectId as a new ObjectId of the
// same digits, other values shared. Each document level lists its members in
// reverse order; array elements keep theirs. The prefix applies to the top
// level's names only. Members are kept as they are: names that differ only in
// letter case stay separate members. With keepStoredTexts, a text as its
// database stored it (Variant::isStoredText) is copied as it is, quotes
// included, at every level, so that a load writes it back unchanged (the
// JSON writer shows its quotes as "&quot;" all the same).
IBSONObject bsonForExport(const IBSONObject& doc, bool ignoreNulls, const std::string& prefix = {},
                          bool keepStoredTexts = false);
IBSONArray bsonArrayForExport(const IBSONArray& array, bool ignoreNulls, bool keepStoredTexts = false);

// Appends a member as it is, without looking its name up: names that differ
// only in letter case stay separate members.
void appendBsonMember(TBSONObject& doc, std::string name, Variant value);
// The deepest nesting the codec and the conversions accept (the top level of
// a document is level 0).
int maxDocumentNesting() noexcept;

// Null and blank values give Null; a value without a double quote is returned
// as it is; otherwise its text with every double quote as "&quot;".
Variant escapeQuotes(const Variant& value);
// Null stays Null; a blank value gives the empty text; a number gives the
// double read back from its shortest text (a 64-bit integer beyond 2^53
// stays exact);
// anything else its trimmed text with "&quot;" (any case) turned back into a
// double quote and "&str;" (any case) removed.
Variant unescapeValue(const Variant& value);

// The text unescapeValue reads from a stored text, with where each of its
// bytes starts in the stored text (origins[text.size()]: where the read
// part of the stored text ends, before its trailing blanks).
struct TUnescapedText {
  std::string text;
  std::vector<size_t> origins;
};
TUnescapedText unescapedTextOrigins(const std::string& stored);

// A change of the text unescapeValue reads from `stored` (`shown` made into
// `edited`) made in the stored text, so that what the change left keeps
// its stored form: the parts of `shown` before and after the changed part
// keep their stored text (blanks at the ends, "&quot;"), the changed part
// is `edited`'s. `edited` as it is when the change reaches from the first
// to the last byte of `shown`, or when `shown` is not what unescapeValue
// reads from `stored`.
std::string editInStoredText(const std::string& stored, const std::string& shown, const std::string& edited);
// True for a text starting with "&base64;" (any case) or holding a control
// character other than tab, line feed and carriage return (with
// removeLineBreaks, CR LF pairs are removed first); false for Null, blank
// values, numbers, Booleans and interfaces.
bool isBinaryValue(const Variant& value, bool removeLineBreaks);
// The text without its first "&base64;" (any case) and without any backslash.
std::string stripBase64Prefix(const std::string& text);

// The text's bytes (UTF-8, or the raw bytes a binary-looking text holds);
// recorded in the list when one is given.
TBytes textToByteList(const std::string& text, TByteList* list = nullptr);
// The whole stream from its first byte; the stream ends at its end.
TBytes streamToBytes(TStream& stream, TByteList* list = nullptr);
// Writes all bytes at the stream's position.
void bytesToStream(const TBytes& bytes, TStream& stream);
// Forgets the recorded arrays (the arrays themselves stay with their owners).
void releaseByteList(TByteList* list);

// Seconds since 1970-01-01 00:00 as a date-time (no time-zone change).
TDateTime unixTimeToDateTime(int64_t seconds);
// With "name=" (any case) in the text: what follows it up to the next ","
// (or the end), trimmed; otherwise the whole text.
std::string extractNameValue(const std::string& text);

namespace detail {
// Removes every character with a code of 32 or below from both ends.
std::string trimText(std::string_view text);
bool isBlank(const std::string& text);
}  // namespace detail
