#include "access/bson/MongoDecoder.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "access/bson/BSONTypes.h"
#include "access/bson/MongoUtils.h"

namespace detail {

// Builds decoded documents without the checks and counted references of
// the public operations.
struct DocumentBuilder {
  // Names folded for lookups in long documents (built once a document has
  // more than a few dozen items).
  using Index = std::unordered_map<std::string, size_t>;
  static constexpr size_t kLinear = 32;

  // Room for about this many items (an estimate from the document's length;
  // a large binary or text value makes it too high, so it is kept small).
  static void expect(TBSONObject& doc, size_t count) {
    count = count < 16 ? count : 16;
    doc.FMap.reserve(count);
    doc.FStore.Expect(count < 8 ? count : 8);
  }

  // What a document being decoded knows about its names: the folded first
  // letters of its first items (0x80 for a name that is empty or does not
  // start with ASCII), then, past kLinear items, an index of folded names.
  struct Names {
    unsigned char first[kLinear];
    std::unique_ptr<Index> index;
  };
  static unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }
  static unsigned char firstOf(std::string_view name) {
    unsigned char c = name.empty() ? 0x80 : static_cast<unsigned char>(name[0]);
    return c & 0x80 ? 0x80 : lower(c);
  }

  // Adds an item, or retypes the earlier item of that name (letter case ignored).
  static void put(TBSONObject& doc, std::string_view name, Variant&& value, Names& names) {
    auto& items = doc.FMap;
    std::unique_ptr<Index>& index = names.index;
    if (!index && items.size() >= kLinear) {
      index = std::make_unique<Index>();
      for (size_t i = 0; i < items.size(); ++i) index->emplace(foldKey(items[i]->Name()), i);
    }
    if (index) {
      auto [it, added] = index->emplace(foldKey(name), items.size());
      if (!added) {
        items[it->second]->SetValue(std::move(value));
        return;
      }
    } else {
      unsigned char first = firstOf(name);
      for (size_t i = 0; i < items.size(); ++i) {
        // A name that starts with another ASCII letter (case ignored) is no match.
        unsigned char f = names.first[i];
        if (f != first && f != 0x80 && first != 0x80) continue;
        if (sameKey(items[i]->Name(), name)) {
          items[i]->SetValue(std::move(value));
          return;
        }
      }
      names.first[items.size()] = first;
    }
    add(doc, std::string(name), std::move(value));
  }
  // Appends an array element named by its position.
  static void append(TBSONObject& array, Variant&& value) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, array.FMap.size());
    add(array, std::string(digits, r.ptr), std::move(value));
  }
  static void add(TBSONObject& doc, std::string&& name, Variant&& value) {
    TBSONItem* item = doc.NewItem(std::move(name), std::move(value));
    try {
      doc.FMap.push_back(item);
    } catch (...) {
      doc.FStore.Destroy(item);
      throw;
    }
  }
  // The items of one document handed to another (empty) one, in order.
  static void moveItems(TBSONObject& from, TBSONObject& to) {
    to.FStore.Swap(from.FStore);
    to.FMap.swap(from.FMap);
  }
};

}  // namespace detail

namespace {

constexpr int kMaxDepth = 200;

std::string at(size_t pos) { return " at position " + std::to_string(pos) + "."; }

[[noreturn]] void truncated(size_t pos) {
  throw EDecodeResponseSizeError("Bad data. Unexpected end of data" + at(pos));
}

struct Reader {
  const uint8_t* base;
  size_t pos;

  const uint8_t* need(size_t n, size_t end) {
    if (pos > end || end - pos < n) truncated(pos);
    const uint8_t* p = base + pos;
    pos += n;
    return p;
  }
  int32_t int32(size_t end) { return static_cast<int32_t>(TBSONStream::load(need(4, end), 4)); }
  int64_t int64(size_t end) { return static_cast<int64_t>(TBSONStream::load(need(8, end), 8)); }

  // A zero-terminated UTF-8 text; the position moves past its zero byte.
  std::string_view cstringView(size_t end, const char* what) {
    size_t start = pos;
    if (pos >= end) truncated(pos);
    // The zero byte is found and the bytes checked for ASCII in one pass, eight at a time.
    const uint8_t* p = base + pos;
    const uint8_t* stop = base + end;
    if constexpr (std::endian::native == std::endian::little) {
      constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
      uint64_t high = 0;
      for (const uint8_t* q = p; stop - q >= 8; q += 8) {
        uint64_t word;
        std::memcpy(&word, q, 8);
        // The lowest flagged byte is the first zero byte.
        uint64_t zero = (word - kOnes) & ~word & kHigh;
        if (zero) {
          int bytes = std::countr_zero(zero) / 8;
          if (bytes) high |= word & (~uint64_t{0} >> (64 - 8 * bytes));
          size_t length = static_cast<size_t>(q - p) + static_cast<size_t>(bytes);
          pos += length + 1;
          std::string_view s(reinterpret_cast<const char*>(p), length);
          if ((high & kHigh) && !detail::validUtf8(s))
            throw EMongoDecoderException(std::string("Bad data. Invalid UTF-8 in ") + what + at(start));
          return s;
        }
        high |= word;
      }
    }
    const void* zero = std::memchr(p, 0, end - pos);
    if (!zero) truncated(end);
    size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - p);
    std::string_view s(reinterpret_cast<const char*>(p), length);
    pos += length + 1;
    if (!detail::validUtf8(s))
      throw EMongoDecoderException(std::string("Bad data. Invalid UTF-8 in ") + what + at(start));
    return s;
  }
  std::string cstring(size_t end, const char* what) { return std::string(cstringView(end, what)); }

  // int32 length n (1 or more), n - 1 bytes of UTF-8, a zero byte.
  std::string string(size_t end) {
    size_t start = pos;
    int32_t n = int32(end);
    if (n < 1 || static_cast<size_t>(n) > end - pos)
      throw EDecodeResponseSizeError("Bad data. Invalid string length " + std::to_string(n) + at(start));
    const uint8_t* p = need(static_cast<size_t>(n), end);
    if (p[n - 1] != 0) throw EMongoDecoderException("Bad data. String is not null-terminated" + at(start));
    std::string_view text(reinterpret_cast<const char*>(p), static_cast<size_t>(n - 1));
    if (!ascii(p, text.size()) && !detail::validUtf8(text))
      throw EMongoDecoderException("Bad data. Invalid UTF-8 in a string" + at(start));
    return std::string(text);
  }

  // True when no byte has its high bit set (plain ASCII needs no further check).
  static bool ascii(const uint8_t* p, size_t n) {
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      high |= word;
    }
    for (; i < n; ++i) high |= p[i];
    return (high & 0x8080808080808080ull) == 0;
  }
};

std::string hexOf(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    s[2 * i] = digits[p[i] >> 4];
    s[2 * i + 1] = digits[p[i] & 0xF];
  }
  return s;
}

[[noreturn]] void badSubtypeSize(int subtype, int32_t length, int32_t total) {
  char msg[128];
  std::snprintf(msg, sizeof msg, "bad data size subtype \"%d\" len: %d totalLen: %d", subtype, length, total);
  throw EDecodeResponseSizeError(msg);
}

Variant decodeBinary(Reader& r, size_t end) {
  size_t start = r.pos;
  int32_t length = r.int32(end);
  if (length < 0 || static_cast<size_t>(length) >= end - r.pos)
    throw EDecodeResponseSizeError("Bad data. Invalid binary length " + std::to_string(length) + at(start));
  int subtype = *r.need(1, end);
  if (subtype == BSON_SUBTYPE_GUID) {
    if (length != 16) badSubtypeSize(3, length, 16);
    const uint8_t* p = r.need(16, end);
    TGUID g;
    g.D1 = static_cast<uint32_t>(TBSONStream::load(p, 4));
    g.D2 = static_cast<uint16_t>(TBSONStream::load(p + 4, 2));
    g.D3 = static_cast<uint16_t>(TBSONStream::load(p + 6, 2));
    std::memcpy(g.D4.data(), p + 8, 8);
    return Variant(TGUIDUtils::GuidToString(g));
  }
  if (subtype == BSON_SUBTYPE_OLD_BINARY) {
    int32_t inner = r.int32(end);
    if (inner < 0 || static_cast<int64_t>(inner) + 4 != length) badSubtypeSize(2, inner, length);
    length = inner;
  }
  IBSONBinary bin = TBSONBinary::CreateAnySubType(subtype);
  const uint8_t* data = r.need(static_cast<size_t>(length), end);
  bin->GetStream().Assign(data, static_cast<size_t>(length));
  return Variant(std::move(bin));
}

IBSONObject decodeDocument(Reader& r, size_t limit, int depth, bool isArray);

Variant decodeValue(Reader& r, uint8_t type, size_t end, int depth) {
  switch (type) {
    case 0x01: {
      uint64_t bits = TBSONStream::load(r.need(8, end), 8);
      double d;
      std::memcpy(&d, &bits, 8);
      return Variant(d);
    }
    case 0x02:
      return Variant(r.string(end));
    case 0x03:
      return Variant(decodeDocument(r, end, depth + 1, false));
    case 0x04:
      return Variant(decodeDocument(r, end, depth + 1, true));
    case 0x05:
      return decodeBinary(r, end);
    case 0x07:
      return Variant(TBSONObjectId::NewFromOID(hexOf(r.need(12, end), 12)));
    case 0x08: {
      uint8_t b = *r.need(1, end);
      if (b > 1)
        throw EMongoDecoderException("Bad data. Invalid Boolean value " + std::to_string(b) + at(r.pos - 1));
      return Variant(b == 1);
    }
    case 0x09:
      return Variant::fromDateTime(static_cast<double>(r.int64(end)) / 86400000.0 + 25569);
    case 0x0A:
      return Variant::Null();
    case 0x0B: {
      std::string pattern = r.cstring(end, "a regular expression");
      std::string options = r.cstring(end, "regular expression options");
      return Variant(TBSONRegEx::NewFrom(std::move(pattern), options));
    }
    case 0x0D:
      return Variant(TBSONCode::NewFrom(r.string(end)));
    case 0x0E:
      return Variant(TBSONSymbol::NewFrom(r.string(end)));
    case 0x0F: {
      size_t start = r.pos;
      int32_t total = r.int32(end);
      if (total < 14 || static_cast<size_t>(total) > end - start)
        throw EDecodeResponseSizeError("Bad data. Invalid code with scope length " + std::to_string(total) +
                                       at(start));
      size_t fieldEnd = start + static_cast<size_t>(total);
      std::string code = r.string(fieldEnd);
      IBSONObject scope = decodeDocument(r, fieldEnd, depth + 1, false);
      if (r.pos != fieldEnd)
        throw EDecodeResponseSizeError("Bad data. Code with scope length " + std::to_string(total) +
                                       " does not match its content" + at(start));
      return Variant(TBSONCode_W_Scope::NewFrom(std::move(code), std::move(scope)));
    }
    case 0x10:
      return Variant(r.int32(end));
    case 0x11: {
      auto inc = static_cast<uint32_t>(r.int32(end));
      auto time = static_cast<uint32_t>(r.int32(end));
      return Variant(TBSONTimeStamp::NewFrom(time, inc));
    }
    case 0x12:
      return Variant(r.int64(end));
    case 0x7F:
      return Variant("MaxKey");
    case 0xFF:
      return Variant("MinKey");
    default:
      throw EDecodeBSONTypeException("Decoder not implements the type \"" + std::to_string(type) + "\".");
  }
}

// The text form of a reference's "$id".
std::string idText(const TBSONItem& id) {
  if (IBSONObjectId oid = id.GetAsObjectId()) return oid->GetOID();
  if (id.ValueType() == bvtInterface) return {};
  return id.GetAsString();
}

IBSONObject decodeDocument(Reader& r, size_t limit, int depth, bool isArray) {
  if (depth > kMaxDepth)
    throw EMongoDecoderException("Bad data. Documents nested deeper than " + std::to_string(kMaxDepth) +
                                 " levels" + at(r.pos));
  size_t start = r.pos;
  int32_t length = r.int32(limit);
  if (length < 5 || static_cast<size_t>(length) > limit - start)
    throw EDecodeResponseSizeError("Bad data. Invalid document length " + std::to_string(length) + at(start));
  size_t end = start + static_cast<size_t>(length);
  IBSONObject doc = isArray ? IBSONObject(std::make_shared<TBSONArray>()) : std::make_shared<TBSONObject>();
  detail::DocumentBuilder::expect(*doc, static_cast<size_t>(length) / 16 + 1);
  detail::DocumentBuilder::Names names;
  bool dollar = false;  // a name starts with '$' (only then can it be a reference)
  for (;;) {
    uint8_t type = *r.need(1, end);
    if (type == 0) break;
    if (isArray) {
      // Elements are numbered by their position; the names on the wire are not kept.
      r.cstringView(end, "a name");
      detail::DocumentBuilder::append(*doc, decodeValue(r, type, end, depth));
    } else {
      std::string_view name = r.cstringView(end, "a name");
      dollar = dollar || (!name.empty() && name[0] == '$');
      detail::DocumentBuilder::put(*doc, name, decodeValue(r, type, end, depth), names);
    }
  }
  size_t read = r.pos - start;
  if (read != static_cast<size_t>(length)) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "Bad data. Lengths don't match read:\"%zu\" != len:\"%d\"", read, length);
    throw EDecodeResponseSizeError(msg);
  }
  if (dollar) {
    const TBSONItem* ref = doc->Find("$ref");
    const TBSONItem* id = ref ? doc->Find("$id") : nullptr;
    if (id) {
      // A database reference keeps every member as it came.
      const TBSONItem* db = doc->Find("$db");
      std::string collection = ref->ValueType() == bvtInterface ? std::string() : ref->GetAsString();
      auto dbref = std::make_shared<TBSONDBRef>(
          db && db->ValueType() == bvtString ? db->Value().text() : std::string(), std::move(collection),
          TBSONObjectId::NewFromOID(idText(*id)));
      detail::DocumentBuilder::moveItems(*doc, *dbref);
      return dbref;
    }
  }
  return doc;
}

}  // namespace

IBSONObject TDefaultMongoDecoder::Decode(TBSONStream& buffer) {
  int64_t pos = buffer.position();
  if (pos < 0 || pos > buffer.size()) truncated(static_cast<size_t>(pos < 0 ? 0 : pos));
  Reader r{buffer.Memory(), static_cast<size_t>(pos)};
  IBSONObject doc = decodeDocument(r, static_cast<size_t>(buffer.size()), 0, false);
  buffer.SetPosition(static_cast<int64_t>(r.pos));
  return doc;
}

IBSONObject TDefaultMongoDecoder::DecodeFromBeginning(TBSONStream& buffer) {
  int64_t pos = buffer.position();
  if (pos < 0 || buffer.size() - pos < 36) truncated(static_cast<size_t>(pos < 0 ? 0 : pos));
  buffer.SetPosition(pos + 36);
  return Decode(buffer);
}
