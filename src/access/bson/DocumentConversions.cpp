#include "access/bson/DocumentConversions.h"

// clang-format off
// (Before any other header of the JSON reader: it sets how the reader scans.)
#include "access/bson/JsonReadInput.h"
// clang-format on

#include <rapidjson/error/en.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

#include "access/bson/BSONTypes.h"
#include "access/bson/Base64.h"
#include "access/bson/ByteCopy.h"
#include "access/bson/DocumentBuilder.h"
#include "access/bson/MongoEncoder.h"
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

// A floating value as the double that the shortest text of it reads back
// to: a double is itself, a single the double of its shortest text (0.1f
// gives 0.1).
double readBackDouble(const Variant& v) {
  double d = v.rawDouble();
  if (v.kind() != varSingle) return d;
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(d));
  double out = d;
  std::from_chars(buf, r.ptr, out);
  return out;
}

// Putting a number: integers exactly as 64-bit integers, floating values as
// the double read back from their text.
Variant numberValue(const Variant& v) {
  if (v.isInteger()) return Variant(static_cast<long long>(v.rawInt()));
  return Variant(readBackDouble(v));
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

Variant exportValue(const TBSONItem& item, bool ignoreNulls, bool isId, bool& leaveOut, bool keepStoredTexts);

}  // namespace

namespace {

// What a typed put stores (putBsonValue); false when the value is left out.
bool typedValue(const Variant& v, bool ignoreNulls, Variant& out) {
  // Booleans, numbers and date-times always have a text, so they are never
  // taken for Null; the other kinds go through escapeQuotes.
  if (v.kind() == varUnknown || v.isBoolean() || v.isDateTime()) {
    out = v;
    return true;
  }
  if (isNumeric(v)) {
    out = numberValue(v);
    return true;
  }
  Variant escaped = v.isNull() ? Variant::Null() : escapeQuotes(v);
  if (escaped.isNull()) {
    out = Variant::Null();
    return !ignoreNulls;
  }
  if (isTrueOrFalse(v))
    out = Variant(textIsTrue(v));
  else
    out = std::move(escaped);
  return true;
}

// What a typed append stores (putBsonArrayValue); false when left out.
bool typedArrayValue(const Variant& v, bool ignoreNulls, Variant& out) {
  if (v.kind() == varUnknown || v.isBoolean() || isNumeric(v) || v.isDateTime()) {
    out = v;
  } else if (v.isNull()) {
    if (ignoreNulls) return false;
    out = Variant::Null();
  } else if (isTrueOrFalse(v)) {
    out = Variant(textIsTrue(v));
  } else {
    out = escapeQuotes(v);
  }
  return true;
}

// A JSON text as its document value (unescapeValue of a wide text).
Variant jsonText(std::string&& text, bool exact = false) {
  // A reader that keeps texts exactly still reads "&quot;", the quote the
  // exports write, as a quote.
  if (exact)
    return text.find('&') == std::string::npos ? Variant(std::move(text))
                                               : Variant(replaceNoCase(text, "&quot;", "\""));
  // Nothing to trim or replace: the text as it is.
  if (!text.empty() && static_cast<unsigned char>(text.front()) > 32 &&
      static_cast<unsigned char>(text.back()) > 32 && text.find('&') == std::string::npos)
    return Variant(std::move(text));
  return unescapeValue(Variant::wideText(std::move(text)));
}

[[noreturn]] void tooDeep() {
  throw EIllegalArgumentException("JSON nested deeper than " + std::to_string(detail::kMaxNesting) +
                                  " levels cannot be converted to a document.");
}

// A JSON number or Boolean as a typed put (into a document) or append (to a
// list) stores it; false when it is left out.
bool jsonScalarValue(bool isArray, bool ignoreNulls, Variant&& value, Variant& out) {
  // Booleans, 64-bit integers and doubles enter both as they are (a double
  // reads back as itself).
  uint16_t kind = value.kind();
  if (kind == varBoolean || kind == varInt64 || kind == varDouble) {
    out = std::move(value);
    return true;
  }
  return isArray ? typedArrayValue(value, ignoreNulls, out) : typedValue(value, ignoreNulls, out);
}

// The members of a JSON object, or the elements of a JSON list, entering a
// document by the conversion rules: members are kept as they come (a
// repeated name retypes the first member, names that differ in letter case
// are separate members).
class JsonTarget {
 public:
  JsonTarget(bool isArray, bool ignoreNulls, size_t count, detail::BuildArena* arena)
      : FDoc(detail::DocumentBuilder::make(isArray, count, arena)),
        FArena(arena),
        FMembers(*FDoc, count),
        FArray(isArray),
        FIgnoreNulls(ignoreNulls) {}

  bool isArray() const noexcept { return FArray; }
  IBSONObject& doc() noexcept { return FDoc; }
  detail::BuildArena* arena() const noexcept { return FArena; }

  // A document or list value (as it is), or Null (always, even with ignore-nulls).
  void structure(std::string&& key, Variant&& value) { place(std::move(key), std::move(value)); }
  void text(std::string&& key, std::string&& text) { place(std::move(key), jsonText(std::move(text))); }
  // A number or Boolean: a typed put or append.
  void scalar(std::string&& key, Variant&& value) {
    Variant out;
    if (jsonScalarValue(FArray, FIgnoreNulls, std::move(value), out)) place(std::move(key), std::move(out));
  }

 private:
  void place(std::string&& key, Variant&& value) {
    if (FArray)
      detail::DocumentBuilder::append(*FDoc, std::move(value));
    else
      FMembers.put(std::move(key), std::move(value));
  }

  IBSONObject FDoc;
  detail::BuildArena* FArena;
  detail::MemberSet FMembers;
  bool FArray;
  bool FIgnoreNulls;
};

void fillFromJson(JsonTarget& target, const nlohmann::ordered_json& value, bool ignoreNulls,
                  const std::string& prefix, int depth);

// A JSON object or list (already known to be one) as a document or array.
IBSONObject convertJson(const nlohmann::ordered_json& value, bool ignoreNulls, const std::string& prefix,
                        int depth, detail::BuildArena* arena) {
  if (depth > detail::kMaxNesting) tooDeep();
  JsonTarget target(value.is_array(), ignoreNulls, value.size(), arena);
  fillFromJson(target, value, ignoreNulls, prefix, depth);
  return std::move(target.doc());
}

void putJson(JsonTarget& target, std::string&& key, const nlohmann::ordered_json& value, bool ignoreNulls,
             const std::string& prefix, int depth) {
  if (value.is_null()) {
    target.structure(std::move(key), Variant::Null());
  } else if (value.is_object()) {
    // Nested objects get the prefix, but not the objects of a list.
    target.structure(std::move(key),
                     Variant(convertJson(value, ignoreNulls, target.isArray() ? std::string() : prefix, depth + 1,
                                                 target.arena())));
  } else if (value.is_array()) {
    target.structure(std::move(key), Variant(convertJson(value, ignoreNulls, {}, depth + 1, target.arena())));
  } else if (value.is_string()) {
    target.text(std::move(key), std::string(value.get_ref<const std::string&>()));
  } else if (value.is_binary()) {
    target.structure(std::move(key), Variant(jsonBinary(value)));
  } else {
    target.scalar(std::move(key), jsonScalar(value));
  }
}

void fillFromJson(JsonTarget& target, const nlohmann::ordered_json& value, bool ignoreNulls,
                  const std::string& prefix, int depth) {
  if (target.isArray()) {
    for (const auto& element : value) putJson(target, {}, element, ignoreNulls, prefix, depth);
  } else {
    for (const auto& [name, member] : value.items()) putJson(target, prefix + name, member, ignoreNulls, prefix, depth);
  }
}

}  // namespace

namespace {

// An arena (see BuildArena.h) for the conversion of an object or list of
// many members; none for smaller ones, whose documents take their memory
// from the heap.
class ArenaFor {
 public:
  explicit ArenaFor(const nlohmann::ordered_json& value)
      : FArena(value.size() >= kArenaMembers ? new detail::BuildArena(value.size() * 128) : nullptr) {}
  ArenaFor(const ArenaFor&) = delete;
  ArenaFor& operator=(const ArenaFor&) = delete;
  ~ArenaFor() {
    if (FArena) FArena->Release();
  }
  detail::BuildArena* get() const noexcept { return FArena; }

 private:
  static constexpr size_t kArenaMembers = 4096;
  detail::BuildArena* FArena;
};

}  // namespace

IBSONObject jsonToBson(const nlohmann::ordered_json& object, bool ignoreNulls, const std::string& prefix) {
  if (!object.is_object())
    throw EIllegalArgumentException("A JSON object is required, not " + std::string(object.type_name()) +
                                    ".");
  ArenaFor arena(object);
  return convertJson(object, ignoreNulls, prefix, 0, arena.get());
}

namespace {

// What one thread's conversions of JSON text reuse from one to the next:
// the copy of the text up to kKeptCopy, so that a run of conversions does
// not take fresh memory from the system for each of them. (A larger copy
// goes at once: kept, it would stay beside the document made from it, as
// much memory again as its text.)
struct TextScratch {
  char* copy = nullptr;
  size_t copySize = 0;
  bool inUse = false;

  static constexpr size_t kKeptCopy = size_t{128} << 10;
  TextScratch() = default;
  TextScratch(const TextScratch&) = delete;
  TextScratch& operator=(const TextScratch&) = delete;
  ~TextScratch() { detail::releaseScratch(copy, copySize); }

  // A buffer of at least size bytes, aligned to 16.
  char* buffer(size_t size) {
    if (size > copySize) {
      detail::releaseScratch(copy, copySize);
      copy = nullptr;
      copySize = 0;
      copy = detail::takeReadingCopy(size);
      copySize = size;
    }
    return copy;
  }
  // Gives back what is larger than is kept.
  void trim() {
    if (copySize > kKeptCopy) {
      detail::releaseScratch(copy, copySize);
      copy = nullptr;
      copySize = 0;
    }
  }
};

// What every reader of JSON text into documents checks: texts and names
// are valid UTF-8, a scalar or list is no document, nesting stays within
// the codec's limit, numbers are read as the JSON model reads them.
class JsonTextChecks {
 public:
  std::string failure;  // why the events stopped, when the reader did not say

 protected:
  // Texts and names must be valid UTF-8 (escapes give valid UTF-8; the
  // bytes of the text are checked here rather than by the reader, whose
  // faster scanning then applies).
  bool utf8(const char* text, size_t length) {
    if (detail::validUtf8(std::string_view(text, length))) return true;
    failure = "Invalid JSON text: a text or name is not valid UTF-8.";
    return false;
  }

  // A scalar is only allowed inside an object or list.
  bool value(bool inside, const char* kind) {
    if (inside) return true;
    failure = std::string("A JSON object is required, not ") + kind + ".";
    return false;
  }

  // The document itself must be an object; below it, depth levels at most.
  bool opening(size_t depth, bool isArray) {
    if (depth == 0 && isArray) {
      failure = "A JSON object is required, not array.";
      return false;
    }
    if (depth > static_cast<size_t>(detail::kMaxNesting)) {
      failure = "JSON nested deeper than " + std::to_string(detail::kMaxNesting) +
                " levels cannot be converted to a document.";
      return false;
    }
    return true;
  }

  // A member's name: with the prefix in objects that take it.
  static void memberName(std::string& into, const char* name, size_t length, bool prefixed,
                         const std::string& prefix) {
    if (prefixed && !prefix.empty()) {
      into = prefix;
      into.append(name, length);
    } else {
      into.assign(name, length);
    }
  }

  // Nested objects get the prefix, but not the objects of a list.
  static bool takesPrefix(bool isArray, bool parentIsArray, bool parentPrefixed) noexcept {
    return !isArray && !parentIsArray && parentPrefixed;
  }

  // A JSON number as the JSON model holds it: integers exactly as 64-bit
  // integers (beyond 2^63 - 1 as a double), the others as the nearest double.
  bool readNumber(const char* text, size_t length, Variant& out) {
    const char* end = text + length;
    bool integer = std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end;
    if (integer) {
      int64_t i;
      if (std::from_chars(text, end, i).ec == std::errc()) {
        out = Variant(static_cast<long long>(i));
        return true;
      }
      uint64_t u;
      if (text[0] != '-' && std::from_chars(text, end, u).ec == std::errc()) {
        out = Variant(static_cast<double>(u));
        return true;
      }
    }
    double d;
    auto r = std::from_chars(text, end, d);
    if (r.ec == std::errc::result_out_of_range) {
      d = std::strtod(std::string(text, length).c_str(), nullptr);
      if (!std::isfinite(d)) {
        failure = "The number " + std::string(text, length) + " is too large for a double.";
        return false;
      }
    } else if (r.ec != std::errc()) {
      failure = "Invalid number " + std::string(text, length) + ".";
      return false;
    }
    out = Variant(d);
    return true;
  }
};

// The structure events of the SAX reader, common to the readers below:
// objects and lists open and close (Derived::open, Derived::close), and a
// member's name is kept, with the prefix where the open object takes it.
template <class Derived>
class JsonTextHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Derived>, public JsonTextChecks {
 public:
  explicit JsonTextHandler(const std::string& prefix) : FPrefix(prefix) {}
  bool StartObject() { return self().open(false); }
  bool StartArray() { return self().open(true); }
  bool EndObject(rapidjson::SizeType) { return self().close(); }
  bool EndArray(rapidjson::SizeType) { return self().close(); }
  // (The name stands in the text read in place until the member's value
  // has been read; only a prefixed name is copied.)
  bool Key(const char* name, rapidjson::SizeType length, bool) {
    if (!utf8(name, length)) return false;
    if (self().prefixedFrame() && !FPrefix.empty()) {
      memberName(FPrefixed, name, length, true, FPrefix);
      FKey = FPrefixed;
    } else {
      FKey = std::string_view(name, length);
    }
    return true;
  }

 protected:
  const std::string& FPrefix;
  // The name of the member being read.
  std::string_view FKey;
  std::string FPrefixed;

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

// True when a text's item holds it as it stands (see jsonText: nothing to
// trim or replace).
bool plainText(std::string_view text) noexcept {
  return !text.empty() && static_cast<unsigned char>(text.front()) > 32 &&
         static_cast<unsigned char>(text.back()) > 32 && !std::memchr(text.data(), '&', text.size());
}

// jsonText of a text still in the buffer it was read into: a text that
// stays as it is is built once, in its value.
Variant jsonText(std::string_view text, bool exact) {
  if (exact ? text.find('&') == std::string_view::npos : plainText(text)) return Variant(text);
  return jsonText(std::string(text), exact);
}

// The bytes the BSON writer writes for a text read as it stands in the
// JSON (counted as its item will hold it).
size_t encodedTextBytes(std::string_view name, std::string_view raw, bool exact) {
  return plainText(raw) ? TDefaultMongoEncoder::TextBytes(name, raw)
                        : TDefaultMongoEncoder::TextBytes(name, jsonText(raw, exact).text());
}

// The documents of a JSON text, kept in one compact buffer until they are
// first read (as the bytes of a BSON document are): each object or list
// becomes a document whose members are made from the buffer on first access
// (PendingMembers), by the rules of jsonToBson. The text is
// checked whole before the buffer is handed out, so making members never
// fails on the text.
//
// Layout: an object or list is a header (its member count, with the top bit
// set for a list, 4 bytes; the offset after its last member, 8 bytes; the
// bytes of its BSON, 4 bytes) and its members. A member is its kind (1
// byte), in an object its name (a length and the bytes), and its value:
// nothing for null and the Booleans, 2 or 4 bytes for an integer that fits
// them, 8 bytes for another number, a length and the bytes for a text, a
// header and members for an object or list. A length is 1 byte below 255,
// else 255 and 4 bytes.
class JsonTape final : public detail::PendingMembers, public std::enable_shared_from_this<JsonTape> {
 public:
  enum Kind : uint8_t {
    kNull,
    kFalse,
    kTrue,
    kInteger,
    kDouble,
    kText,
    kObject,
    kList,
    kSmallInteger,
    kShortInteger
  };
  static constexpr uint32_t kListBit = 0x80000000u;
  // Set for an object two of whose members have the same name (found when
  // the object closes, so that no reading has to look for it).
  static constexpr uint32_t kRepeatsBit = 0x40000000u;
  static constexpr uint32_t kCountMask = ~(kListBit | kRepeatsBit);
  static constexpr size_t kHeader = 16;
  // Marks the position of a document that lives on the heap.
  static constexpr size_t kOnHeap = size_t{1} << 63;
  // Marks the position of a document made for one reading or writing only
  // (an object that repeats a name): it lives on the heap, and so does
  // every document below it, so that all of it goes when the reading ends
  // (the arena gives its memory back only with the whole tape).
  static constexpr size_t kMade = size_t{1} << 62;
  static constexpr size_t offsetOf(size_t at) noexcept { return at & ~(kOnHeap | kMade); }

  // The documents made from the tape take their memory from an arena of
  // about sizeHint bytes (see BuildArena.h), or from the heap when
  // sizeHint is 0.
  JsonTape(bool ignoreNulls, size_t sizeHint, bool exactTexts)
      : FArena(sizeHint ? new detail::BuildArena(sizeHint) : nullptr),
        FIgnoreNulls(ignoreNulls),
        FExactTexts(exactTexts) {}
  JsonTape(const JsonTape&) = delete;
  JsonTape& operator=(const JsonTape&) = delete;
  ~JsonTape() override {
    detail::giveBackBuffer(FBytes, FCapacity);
    if (FArena) FArena->Release();
  }

  // Writing.
  void reserve(size_t bytes) { grow(bytes); }
  // Writing done: what the buffer holds past the bytes written goes.
  void finish() noexcept { detail::finishBuffer(FBytes, FCapacity, FSize); }
  // The bytes of the BSON of the object or list at the header, as its
  // document writes them (see JsonTapeWriter::close; at most 4 GB - 1,
  // more than a BSON document holds).
  void setEncodedSize(size_t at, size_t bytes) noexcept {
    const auto n = static_cast<uint32_t>(bytes < UINT32_MAX ? bytes : UINT32_MAX);
    std::memcpy(FBytes + at + 12, &n, 4);
  }
  static size_t encodedSize(const char* header) noexcept {
    uint32_t n;
    std::memcpy(&n, header + 12, 4);
    return n;
  }
  bool exactTexts() const noexcept { return FExactTexts; }
  void put(uint8_t byte) {
    if (FSize == FCapacity) grow(1);
    FBytes[FSize++] = static_cast<char>(byte);
  }
  void put(const void* bytes, size_t length) {
    if (FCapacity - FSize < length) grow(length);
    detail::copyBytes(FBytes + FSize, bytes, length);
    FSize += length;
  }
  void putLength(size_t length) {
    if (length < 255) return put(static_cast<uint8_t>(length));
    put(255);
    auto n = static_cast<uint32_t>(length);
    put(&n, 4);
  }
  void putText(const char* text, size_t length) {
    putLength(length);
    put(text, length);
  }
  // Room for a header, filled in by closeHeader.
  size_t openHeader() {
    size_t at = FSize;
    if (FCapacity - FSize < kHeader) grow(kHeader);
    FSize += kHeader;
    return at;
  }
  // True when the object repeats a name.
  bool closeHeader(size_t at, uint32_t count, bool isList) {
    uint32_t word = count | (isList ? kListBit : 0);
    uint64_t end = FSize;
    std::memcpy(FBytes + at, &word, 4);
    std::memcpy(FBytes + at + 4, &end, 8);
    if (isList || !findsRepeatedNames(FBytes + at)) return false;
    word |= kRepeatsBit;
    std::memcpy(FBytes + at, &word, 4);
    return true;
  }
  // The bytes of the BSON of the closed object at offset at that repeats a
  // name, as its document is made: each name once (the last value in the
  // first one's place), members the BSON leaves out not counted. The
  // objects and lists in it have their sizes.
  size_t repeatedEncodedSize(size_t at) const {
    std::unordered_map<std::string_view, size_t> members;
    size_t total = 5;
    eachMember(FBytes + at, [&](Kind kind, std::string_view name, const char* p, bool) {
      if (TDefaultMongoEncoder::Skips(name)) return true;
      size_t bytes = name.size() + 2;
      switch (kind) {
        case kNull:
          break;
        case kFalse:
        case kTrue:
          bytes += 1;
          break;
        case kInteger:
        case kSmallInteger:
        case kShortInteger:
        case kDouble:
          bytes += 8;
          break;
        case kText:
          bytes += encodedTextBytes(name, readText(p), FExactTexts);
          break;
        case kObject:
        case kList:
          bytes += encodedSize(p);
          break;
      }
      auto [it, added] = members.try_emplace(name, bytes);
      if (added) {
        total += bytes;
      } else {
        total = total - it->second + bytes;
        it->second = bytes;
      }
      return true;
    });
    return total;
  }
  // Reading: the members at a header into its (empty) document.
  // Documents of one tape are made one at a time (they share its arena).
  void Fill(TBSONObject& doc, size_t at) const override {
    std::lock_guard<std::mutex> lock(FLock);
    // A document on the heap has its items there too (items in the arena
    // live in memory that their document holds). The top level and its
    // members live on the heap, so that reading only the top level takes
    // no memory from the arena.
    const bool made = at & kMade;
    const bool onHeap = made || (at & kOnHeap);
    at = offsetOf(at);
    const bool membersOnHeap = onHeap && at == 0;
    const char* header = FBytes + at;
    uint32_t word;
    std::memcpy(&word, header, 4);
    const bool isList = word & kListBit;
    const size_t count = word & kCountMask;
    detail::DocumentBuilder::prepare(doc, count, onHeap ? nullptr : FArena);
    std::shared_ptr<const JsonTape> self = shared_from_this();
    // Names are looked up only in an object that repeats one (the repeated
    // name retypes the first member); the others take their members in turn.
    const bool repeats = repeatsNames(header);
    detail::MemberSet members(doc, repeats ? count : 0);
    // (Booleans, 64-bit integers and doubles enter as they are: see
    // jsonScalarValue.)
    eachMember(header, [&](Kind kind, std::string_view name, const char* p, bool) {
      auto value = [&]() -> Variant {
        switch (kind) {
          case kNull:
            return Variant::Null();
          case kFalse:
          case kTrue:
            return Variant(kind == kTrue);
          case kInteger:
          case kSmallInteger:
          case kShortInteger:
            return Variant(static_cast<long long>(readInteger(kind, p)));
          case kDouble:
            return Variant(readDouble(p));
          case kText:
            return jsonText(readText(p), FExactTexts);
          case kObject:
          case kList:
            break;
        }
        const auto offset = static_cast<size_t>(p - FBytes);
        return Variant(made ? detail::DocumentBuilder::pending(kind == kList, self, offset | kMade, nullptr)
                       : membersOnHeap
                           ? detail::DocumentBuilder::pending(kind == kList, self, offset | kOnHeap, nullptr)
                           : detail::DocumentBuilder::pending(kind == kList, self, offset, FArena));
      };
      if (isList)
        detail::DocumentBuilder::append(doc, value());
      else if (repeats)
        members.put(std::string(name), value());
      else
        detail::DocumentBuilder::add(doc, name, value());
      return true;
    });
  }

  // Reading in place: the members at a header as their items would hold
  // them (see Fill); an object with a repeated name is made (on the heap,
  // for this reading only) and read as any document.
  bool CanRead() const override { return true; }
  bool Read(size_t at, TBSONMemberReader& reader) const override {
    at = offsetOf(at);
    const char* header = FBytes + at;
    if (repeatsNames(header)) {
      IBSONObject made = detail::DocumentBuilder::pending(false, shared_from_this(), at | kMade, nullptr);
      detail::DocumentBuilder::realize(*made);
      return made->ReadMembers(reader);
    }
    return eachMember(header, [&](Kind kind, std::string_view name, const char* p, bool) {
      switch (kind) {
        case kNull:
          return reader.Member(TBSONMemberSource::Scalar(name, TBSONMemberSource::NullValue()));
        case kFalse:
        case kTrue: {
          const Variant value(kind == kTrue);
          return reader.Member(TBSONMemberSource::Scalar(name, value));
        }
        case kInteger:
        case kSmallInteger:
        case kShortInteger: {
          const Variant value(static_cast<long long>(readInteger(kind, p)));
          return reader.Member(TBSONMemberSource::Scalar(name, value));
        }
        case kDouble: {
          const Variant value(readDouble(p));
          return reader.Member(TBSONMemberSource::Scalar(name, value));
        }
        case kText: {
          const std::string_view text = readText(p);
          if (plainText(text)) return reader.Member(TBSONMemberSource::Text(name, text));
          const Variant value = jsonText(text, FExactTexts);
          return reader.Member(TBSONMemberSource::Scalar(name, value));
        }
        case kObject:
        case kList:
          return reader.Member(
              TBSONMemberSource::Kept(name, *this, static_cast<size_t>(p - FBytes), kind == kList));
      }
      return true;
    });
  }

  // Writing: the document at a header as BSON, as its members would be
  // written once made; an object with a repeated name is made first (the
  // repeated name retypes its first member).
  bool Encode(TDefaultMongoEncoder& encoder, size_t at, int depth) const override {
    const char* header = FBytes + offsetOf(at);
    if (repeatsNames(header)) return false;
    // Room for the whole BSON at once (and no more), so that the output is
    // not moved as it grows.
    encoder.Reserve(encodedSize(header), true);
    const int64_t start = encoder.BeginDocument(depth);
    encodeMembers(encoder, header, depth);
    encoder.EndDocument(start);
    return true;
  }

 private:
  void encodeMembers(TDefaultMongoEncoder& encoder, const char* header, int depth) const {
    eachMember(header, [&](Kind kind, std::string_view name, const char* p, bool isList) {
      if (!isList && TDefaultMongoEncoder::Skips(name)) return true;
      switch (kind) {
        case kNull:
          encoder.WriteNull(name);
          break;
        case kFalse:
        case kTrue:
          encoder.WriteBoolean(name, kind == kTrue);
          break;
        case kInteger:
        case kSmallInteger:
        case kShortInteger:
          encoder.WriteInt64(name, readInteger(kind, p));
          break;
        case kDouble:
          encoder.WriteDouble(name, readDouble(p));
          break;
        case kText: {
          const std::string_view text = readText(p);
          // The text as its item holds it (see jsonText).
          if (plainText(text)) {
            encoder.WriteText(name, text);
          } else {
            const Variant value = jsonText(text, FExactTexts);
            encoder.WriteText(name, value.text());
          }
          break;
        }
        case kObject:
        case kList:
          if (repeatsNames(p)) {
            // Made (on the heap, for this write only) and written as any document.
            IBSONObject made = detail::DocumentBuilder::pending(
                kind == kList, shared_from_this(), static_cast<size_t>(p - FBytes) | kMade, nullptr);
            encoder.WriteDocument(name, *made, kind == kList, depth + 1);
          } else {
            const int64_t start = encoder.BeginDocument(name, kind == kList, depth + 1);
            encodeMembers(encoder, p, depth + 1);
            encoder.EndDocument(start);
          }
          break;
      }
      return true;
    });
  }

  // Calls f(kind, name, value, isList) for each member of the object or
  // list at the header in order (value: where the member's value stands; a
  // list's elements are named by their position); false from f stops it.
  template <class F>
  bool eachMember(const char* header, F&& f) const {
    uint32_t word;
    std::memcpy(&word, header, 4);
    const bool isList = word & kListBit;
    const size_t count = word & kCountMask;
    const char* p = header + kHeader;
    // A list's element names, counted on in place ("0", "1", ... "10" ...).
    char digits[24];
    char* const last = digits + sizeof digits - 1;
    char* first = last;
    *last = '0';
    std::string_view name;
    for (size_t i = 0; i < count; ++i) {
      auto kind = static_cast<Kind>(static_cast<uint8_t>(*p++));
      if (isList) {
        if (i > 0) {
          char* d = last;
          while (d >= first && *d == '9') *d-- = '0';
          if (d < first)
            *(first = d) = '1';
          else
            ++*d;
        }
        name = std::string_view(first, static_cast<size_t>(last - first) + 1);
      } else {
        size_t length = readLength(p);
        name = std::string_view(p, length);
        p += length;
      }
      if (!f(kind, name, p, isList)) return false;
      p = skipValue(kind, p);
    }
    return true;
  }

  static double readDouble(const char* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
  }
  static std::string_view readText(const char* p) {
    size_t length = readLength(p);
    return std::string_view(p, length);
  }

  // Past the value of a member of the kind at p.
  const char* skipValue(Kind kind, const char* p) const {
    switch (kind) {
      case kInteger:
      case kDouble:
        return p + 8;
      case kSmallInteger:
        return p + 4;
      case kShortInteger:
        return p + 2;
      case kText: {
        size_t length = readLength(p);
        return p + length;
      }
      case kObject:
      case kList: {
        uint64_t end;
        std::memcpy(&end, p + 4, 8);
        return FBytes + end;
      }
      default:
        return p;
    }
  }

  // True when two members of the object at the header have the same name.
  static bool repeatsNames(const char* header) noexcept {
    uint32_t word;
    std::memcpy(&word, header, 4);
    return word & kRepeatsBit;
  }

  // The hash of a name for the index below, a word at a time (names are
  // mostly a few bytes long; equal hashes are compared in full).
  static uint32_t nameHash(const char* p, size_t n) noexcept {
    uint64_t h = n;
    // Each word stirred into all bits of the hash (the last steps of
    // MurmurHash3), so that the low bits that choose a slot spread.
    auto mix = [&h](uint64_t w) {
      h ^= w;
      h ^= h >> 33;
      h *= 0xFF51AFD7ED558CCDu;
      h ^= h >> 33;
      h *= 0xC4CEB9FE1A85EC53u;
      h ^= h >> 33;
    };
    if (n >= 8) {
      uint64_t w;
      for (size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&w, p + i, 8);
        mix(w);
      }
      std::memcpy(&w, p + n - 8, 8);
      mix(w);
    } else if (n >= 4) {
      uint32_t head, tail;
      std::memcpy(&head, p, 4);
      std::memcpy(&tail, p + n - 4, 4);
      mix(uint64_t{head} | uint64_t{tail} << 32);
    } else if (n > 0) {
      const auto byte = [p](size_t i) { return uint64_t{static_cast<uint8_t>(p[i])}; };
      mix(byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16);
    }
    return static_cast<uint32_t>(h);
  }

  // Looks for two members of the object at the header with the same name
  // (its header is closed).
  bool findsRepeatedNames(const char* header) const {
    uint32_t word;
    std::memcpy(&word, header, 4);
    if (word & kListBit) return false;
    const size_t count = word & kCountMask;
    if (count < 2) return false;
    const char* p = header + kHeader;
    constexpr size_t kFew = 16;
    if (count <= kFew) {
      std::string_view names[kFew];
      for (size_t i = 0; i < count; ++i) {
        auto kind = static_cast<Kind>(static_cast<uint8_t>(*p++));
        size_t length = readLength(p);
        names[i] = std::string_view(p, length);
        p = skipValue(kind, p + length);
        for (size_t j = 0; j < i; ++j)
          if (names[j].size() == length && std::memcmp(names[j].data(), names[i].data(), length) == 0) return true;
      }
      return false;
    }
    // An open-addressed index of the names seen: the hash of a name and
    // where it stands after the header (names are compared only when their
    // hashes are equal).
    struct Slot {
      uint32_t hash;
      uint32_t at;  // 0 for a free slot
    };
    size_t size = 64;
    while (size < 2 * count) size *= 2;
    thread_local std::vector<Slot> slots;
    slots.assign(size, Slot{0, 0});
    const size_t mask = size - 1;
    bool repeated = false;
    for (size_t i = 0; i < count && !repeated; ++i) {
      auto kind = static_cast<Kind>(static_cast<uint8_t>(*p++));
      const char* lengthAt = p;
      size_t length = readLength(p);
      const uint32_t hash = nameHash(p, length);
      size_t at = hash & mask;
      for (; slots[at].at; at = (at + 1) & mask) {
        if (slots[at].hash != hash) continue;
        const char* other = header + slots[at].at;
        size_t otherLength = readLength(other);
        if (otherLength == length && std::memcmp(other, p, length) == 0) {
          repeated = true;
          break;
        }
      }
      // (An object whose names stand more than 4 GB past its header is
      // made before it is written: correct, only slower.)
      const size_t offset = static_cast<size_t>(lengthAt - header);
      if (offset > UINT32_MAX) return true;
      slots[at] = Slot{hash, static_cast<uint32_t>(offset)};
      p = skipValue(kind, p + length);
    }
    if (slots.capacity() > (size_t{1} << 17)) std::vector<Slot>().swap(slots);
    return repeated;
  }

  // An integer member's value, of 8, 4 or 2 bytes by its kind.
  static int64_t readInteger(Kind kind, const char*& p) {
    if (kind == kInteger) {
      int64_t n;
      std::memcpy(&n, p, 8);
      p += 8;
      return n;
    }
    if (kind == kSmallInteger) {
      int32_t n;
      std::memcpy(&n, p, 4);
      p += 4;
      return n;
    }
    int16_t n;
    std::memcpy(&n, p, 2);
    p += 2;
    return n;
  }

  static size_t readLength(const char*& p) {
    auto first = static_cast<uint8_t>(*p++);
    if (first < 255) return first;
    uint32_t n;
    std::memcpy(&n, p, 4);
    p += 4;
    return n;
  }
  void grow(size_t more) {
    size_t need = FSize + more;
    if (!FBytes) {
      FBytes = static_cast<char*>(detail::takeBuffer(need, FCapacity));
      return;
    }
    FBytes = static_cast<char*>(detail::growBuffer(FBytes, FCapacity, need > 2 * FCapacity ? need : 2 * FCapacity));
  }

  char* FBytes = nullptr;
  size_t FSize = 0;
  size_t FCapacity = 0;
  detail::BuildArena* FArena;
  mutable std::mutex FLock;
  bool FIgnoreNulls;
  bool FExactTexts;
};

// Reading JSON text into a JsonTape.
class JsonTapeWriter : public JsonTextHandler<JsonTapeWriter> {
 public:
  // copy: the reading copy the text is read from (copySize bytes, see
  // detail::takeReadingCopy), whose part read gives back its memory as the
  // reading goes on.
  JsonTapeWriter(JsonTape& tape, const std::string& prefix, char* copy, size_t copySize)
      : JsonTextHandler(prefix), FTape(tape), FCopy(copy), FCopySize(copySize), FGivenBackTo(copy) {
    FFrames.reserve(16);
  }

  bool Null() { return value(inside(), "null") && member(JsonTape::kNull); }
  bool Bool(bool b) {
    if (!value(inside(), "boolean") || !member(b ? JsonTape::kTrue : JsonTape::kFalse)) return false;
    written(1);
    return true;
  }
  // FBound counts the bytes of the BSON the documents are written as, so
  // that each object and list has its size in its header (its output is
  // made ready for exactly them at once). Texts count as their items hold
  // them (trimmed, "&quot;" replaced; "MinKey", "MaxKey" and GUIDs as their
  // BSON types), members the BSON leaves out ("_transientFields") do not
  // count, and an object that repeats a name counts as it is made.
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (!value(inside(), "string") || !utf8(text, length) || !member(JsonTape::kText)) return false;
    FTape.putText(text, length);
    if (!FLeftOut) {
      const std::string_view raw(text, length);
      // (An element's name is its position, never one that changes how a
      // text is written.)
      const std::string_view name = FFrames.back().isList ? std::string_view() : FKey;
      FBound += encodedTextBytes(name, raw, FTape.exactTexts());
    }
    readUpTo(text);
    return true;
  }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    if (!value(inside(), "number")) return false;
    // (The pages before the number go back once its member is written: its
    // name stands there.)
    const bool ok = number(text, length);
    readUpTo(text);
    return ok;
  }

 private:
  bool number(const char* text, rapidjson::SizeType length) {
    // Integers of up to 18 characters (most numbers of a text) are read
    // here, as readNumber reads them; any other number is read there.
    if (length <= 18) {
      const char* p = text;
      const char* end = text + length;
      const bool negative = *p == '-';
      if (negative) ++p;
      int64_t n = 0;
      bool digits = p < end;
      for (; p < end; ++p) {
        const auto digit = static_cast<unsigned>(*p - '0');
        if (digit > 9) {
          digits = false;
          break;
        }
        n = n * 10 + digit;
      }
      if (digits) return integer(negative ? -n : n);
    }
    Variant read;
    if (!readNumber(text, length, read)) return false;
    if (read.kind() == varDouble) {
      if (!member(JsonTape::kDouble)) return false;
      double d = read.rawDouble();
      FTape.put(&d, 8);
      written(8);
      return true;
    }
    return integer(read.rawInt());
  }

  // Counts bytes of the BSON, unless the member is left out there.
  void written(size_t bytes) noexcept {
    if (!FLeftOut) FBound += bytes;
  }
  // An integer member of 2, 4 or 8 bytes.
  bool integer(int64_t n) {
    if (n >= INT16_MIN && n <= INT16_MAX) {
      if (!member(JsonTape::kShortInteger)) return false;
      auto tiny = static_cast<int16_t>(n);
      FTape.put(&tiny, 2);
    } else if (n >= INT32_MIN && n <= INT32_MAX) {
      if (!member(JsonTape::kSmallInteger)) return false;
      auto small = static_cast<int32_t>(n);
      FTape.put(&small, 4);
    } else {
      if (!member(JsonTape::kInteger)) return false;
      FTape.put(&n, 8);
    }
    written(8);
    return true;
  }

  struct Frame {
    size_t header;
    uint32_t count;
    bool isList;
    bool prefixed;
    bool leftOut;        // the BSON leaves it out, with everything in it
    size_t boundBefore;  // FBound before it (for one left out)
    size_t boundInside;  // FBound after its own length and end
  };

  friend class JsonTextHandler<JsonTapeWriter>;
  bool inside() const noexcept { return !FFrames.empty(); }
  bool prefixedFrame() const noexcept { return FFrames.back().prefixed; }
  // A member's kind, and its name in an object.
  bool member(JsonTape::Kind kind) {
    Frame& frame = FFrames.back();
    if (++frame.count == JsonTape::kRepeatsBit) {
      failure = "A JSON object or list has too many members.";
      return false;
    }
    FTape.put(kind);
    if (!frame.isList) {
      FTape.putText(FKey.data(), FKey.size());
      FLeftOut = FKey.size() == 16 && TDefaultMongoEncoder::Skips(FKey);
      written(FKey.size() + 2);
    } else {
      // An element's name is its position (the type, the digits, a zero).
      FLeftOut = false;
      FBound += 3;
      for (uint32_t n = frame.count - 1; n >= 10; n /= 10) ++FBound;
    }
    return true;
  }
  bool open(bool isList) {
    if (!opening(FFrames.size(), isList)) return false;
    bool prefixed = true;
    FLeftOut = false;
    const size_t before = FBound;
    if (!FFrames.empty()) {
      const Frame& parent = FFrames.back();
      prefixed = takesPrefix(isList, parent.isList, parent.prefixed);
      if (!member(isList ? JsonTape::kList : JsonTape::kObject)) return false;
      written(5);
    }
    FFrames.push_back(Frame{FTape.openHeader(), 0, isList, prefixed, FLeftOut, before, FBound});
    FLeftOut = false;
    return true;
  }
  bool close() {
    const Frame& done = FFrames.back();
    size_t bytes = FBound - done.boundInside + 5;
    if (FTape.closeHeader(done.header, done.count, done.isList)) {
      bytes = FTape.repeatedEncodedSize(done.header);
      FBound = done.boundInside + bytes - 5;
    }
    FTape.setEncodedSize(done.header, bytes);
    if (done.leftOut) FBound = done.boundBefore;
    FFrames.pop_back();
    return true;
  }

  // The reading copy's part before a text or number handed out is read (the
  // reader never goes back before it): a copy larger than the one a thread
  // keeps gives it back as the reading goes on, in steps of at least
  // FGiveBackStep (large pages: 4 MB; small ones: 256 KB), so that the copy,
  // the text and the documents made are not all held at once.
  void readUpTo(const char* text) noexcept {
    if (static_cast<size_t>(text - FGivenBackTo) < FGiveBackStep) return;
    detail::releaseScratchBefore(FCopy, FCopySize, text);
    FGivenBackTo = text;
  }
  static size_t giveBackStep(size_t copySize) noexcept {
    if (copySize <= TextScratch::kKeptCopy) return SIZE_MAX;
    return copySize >= (size_t{2} << 20) ? size_t{4} << 20 : size_t{256} << 10;
  }

  JsonTape& FTape;
  char* FCopy;
  size_t FCopySize;
  const char* FGivenBackTo;
  const size_t FGiveBackStep = giveBackStep(FCopySize);
  std::vector<Frame> FFrames;
  size_t FBound = 0;
  bool FLeftOut = false;  // the member being read is left out of the BSON
};

// Texts from this size on make their documents in an arena; smaller ones
// on the heap, as other documents of their size are (the arena's chunks
// would hold more than documents this small use). From here on, the items
// of a text can pass the size from which the heap gives its freed top back
// to the system (128 KB in a process that has not yet freed a larger
// block): made on the heap and freed, they went back to the system and the
// next conversion of a like text faulted them in again, at five to twenty
// times the cost; the arena keeps its chunks for the next conversion.
constexpr size_t kArenaText = size_t{4} << 10;

[[noreturn]] void refuse(const rapidjson::ParseResult& result, const JsonTextChecks& checks) {
  if (!checks.failure.empty()) throw EIllegalArgumentException(checks.failure);
  throw EIllegalArgumentException(std::string("Invalid JSON text: ") + rapidjson::GetParseError_En(result.Code()) +
                                  " (at byte " + std::to_string(result.Offset()) + ").");
}

// A text as a document made on first access: the text (its copy, read in
// place) is read and checked whole into a JsonTape (about the text's size).
// Texts of every size take this way, so that one written as BSON without
// being read makes no items at all.
IBSONObject pendingDocument(char* copy, size_t copySize, bool fast, std::string_view text, bool ignoreNulls,
                            const std::string& prefix, bool exactTexts, bool again = false) {
  const size_t length = text.size();
  // The documents' memory starts at twice the text's size and grows as
  // they are made (made in full, they take several times the text's size).
  auto tape = std::make_shared<JsonTape>(ignoreNulls, length < kArenaText ? 0 : length * 2, exactTexts);
  tape->reserve(length + 64);
  JsonTapeWriter writer(*tape, prefix, copy, copySize);
  rapidjson::ParseResult ok = detail::readInPlace<0>(copy, fast, writer);
  if (!ok) {
    // A zero with a large exponent is read once more (see JsonReadInput.h).
    if (!again && ok.Code() == rapidjson::kParseErrorNumberTooBig && detail::recopyZeroesWithLargeExponents(copy, text))
      return pendingDocument(copy, copySize, fast, text, ignoreNulls, prefix, exactTexts, true);
    refuse(ok, writer);
  }
  tape->finish();
  return detail::DocumentBuilder::pending(false, std::move(tape), JsonTape::kOnHeap, nullptr);
}

}  // namespace

IBSONObject jsonTextToBson(std::string_view text, bool ignoreNulls, const std::string& prefix, bool exactTexts) {
  // A UTF-8 byte order mark is skipped.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // (The reader stops at a zero byte, which JSON text never holds.)
  if (const void* zero = std::memchr(text.data(), 0, text.size()))
    throw EIllegalArgumentException("Invalid JSON text: a zero byte at byte " +
                                    std::to_string(static_cast<const char*>(zero) - text.data()) + ".");
  // The thread's scratch, unless a conversion of this thread is using it.
  thread_local TextScratch kept;
  std::unique_ptr<TextScratch> own;
  TextScratch* scratch = &kept;
  if (kept.inUse) scratch = (own = std::make_unique<TextScratch>()).get();
  struct InUse {
    TextScratch* scratch;
    explicit InUse(TextScratch* s) : scratch(s) { s->inUse = true; }
    ~InUse() {
      scratch->trim();
      scratch->inUse = false;
    }
  } inUse(scratch);
  // Read in place in a copy of the text (see JsonReadInput.h): texts and
  // numbers are read where they stand, without further copies.
  char* copy = scratch->buffer(detail::readingCopySize(text.size()));
  const bool fast = detail::copyForReading(copy, text);
  return pendingDocument(copy, scratch->copySize, fast, text, ignoreNulls, prefix, exactTexts);
}

IBSONArray jsonListToBson(const nlohmann::ordered_json& list, bool ignoreNulls) {
  if (!list.is_array())
    throw EIllegalArgumentException("A JSON list is required, not " + std::string(list.type_name()) + ".");
  ArenaFor arena(list);
  return std::static_pointer_cast<TBSONArray>(convertJson(list, ignoreNulls, {}, 0, arena.get()));
}

void putBsonValue(const IBSONObject& doc, const std::string& name, const Variant& v, bool ignoreNulls) {
  Variant out;
  if (typedValue(v, ignoreNulls, out)) doc->Put(name, std::move(out));
}

void putExactBsonValue(const IBSONObject& doc, const std::string& name, const Variant& v, bool ignoreNulls) {
  Variant out;
  if (typedValue(v, ignoreNulls, out)) doc->PutExact(name, std::move(out));
}

void putBsonArrayValue(const IBSONArray& array, const Variant& v, bool ignoreNulls) {
  Variant out;
  if (typedArrayValue(v, ignoreNulls, out)) array->Put(std::move(out));
}

namespace {

// The export form of one item's value; leaveOut when it is not to be put.
Variant exportValue(const TBSONItem& item, bool ignoreNulls, bool isId, bool& leaveOut, bool keepStoredTexts) {
  leaveOut = false;
  const Variant& value = item.Value();
  if (item.ValueType() == bvtInterface) {
    TInterfacedObject* p = value.asInterface().get();
    if (auto array = item.GetAsBSONArray())
      return Variant(bsonArrayForExport(array, ignoreNulls, keepStoredTexts));
    if (dynamic_cast<TBSONDBRef*>(p)) return value;
    if (auto doc = item.GetAsBSONObject()) return Variant(bsonForExport(doc, ignoreNulls, {}, keepStoredTexts));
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
    // Escaped, the text would lose its mark and be read back by the rules
    // for typed text (trimmed, entities replaced).
    if (keepStoredTexts && value.isStoredText()) return value;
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

void appendBsonMember(TBSONObject& doc, std::string name, Variant value) {
  detail::DocumentBuilder::realize(doc);
  detail::DocumentBuilder::add(doc, std::move(name), std::move(value));
}

int maxDocumentNesting() noexcept { return detail::kMaxNesting; }

IBSONObject bsonForExport(const IBSONObject& doc, bool ignoreNulls, const std::string& prefix, bool keepStoredTexts) {
  IBSONObject out = TBSONObject::Create();
  for (int i = doc->Count() - 1; i >= 0; --i) {
    const TBSONItem& item = *doc->GetItem(i);
    bool leaveOut;
    Variant value = exportValue(item, ignoreNulls, detail::sameKey(item.Name(), "_id"), leaveOut, keepStoredTexts);
    // Appended as it is: names that differ only in letter case stay apart.
    if (!leaveOut) appendBsonMember(*out, prefix + item.Name(), std::move(value));
  }
  return out;
}

IBSONArray bsonArrayForExport(const IBSONArray& array, bool ignoreNulls, bool keepStoredTexts) {
  IBSONArray out = TBSONArray::Create();
  for (int i = 0; i < array->Count(); ++i) {
    bool leaveOut;
    Variant value = exportValue(*array->GetItem(i), ignoreNulls, false, leaveOut, keepStoredTexts);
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
    return Variant(readBackDouble(v));
  }
  return Variant(replaceNoCase(replaceNoCase(detail::trimText(text), "&quot;", "\""), "&str;", ""));
}

namespace {

bool holdsNoCase(const std::string& text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(text[at + k])) != word[k]) return false;
  return true;
}

}  // namespace

TUnescapedText unescapedTextOrigins(const std::string& stored) {
  size_t first = 0, last = stored.size();
  while (first < last && static_cast<unsigned char>(stored[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(stored[last - 1]) <= 32) --last;
  // "&quot;" is read first, then "&str;" dropped from that reading.
  TUnescapedText quotes;
  for (size_t i = first; i < last;) {
    quotes.origins.push_back(i);
    if (i + 6 <= last && holdsNoCase(stored, i, "&quot;")) {
      quotes.text += '"';
      i += 6;
    } else {
      quotes.text += stored[i++];
    }
  }
  TUnescapedText out;
  for (size_t i = 0; i < quotes.text.size();) {
    if (holdsNoCase(quotes.text, i, "&str;")) {
      i += 5;
      continue;
    }
    out.origins.push_back(quotes.origins[i]);
    out.text += quotes.text[i++];
  }
  out.origins.push_back(last);
  return out;
}

std::string editInStoredText(const std::string& stored, const std::string& shown, const std::string& edited) {
  if (edited == shown) return stored;
  size_t start = 0;
  while (start < shown.size() && start < edited.size() && shown[start] == edited[start]) ++start;
  size_t end = 0;
  while (end < shown.size() - start && end < edited.size() - start &&
         shown[shown.size() - 1 - end] == edited[edited.size() - 1 - end])
    ++end;
  if (start == 0 && end == 0) return edited;
  const TUnescapedText read = unescapedTextOrigins(stored);
  if (read.text != shown) return edited;
  return stored.substr(0, read.origins[start]) + edited.substr(start, edited.size() - end - start) +
         stored.substr(read.origins[shown.size() - end]);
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

TDateTime unixTimeToDateTime(int64_t seconds) { return unixMillisToDateTime(seconds * 1000); }

std::string extractNameValue(const std::string& text) {
  size_t at = findNoCase(text, "name=");
  if (at == std::string::npos) return text;
  std::string rest = detail::trimText(text.substr(at + 5));
  size_t comma = rest.find(',');
  return detail::trimText(comma == std::string::npos ? rest : rest.substr(0, comma));
}
