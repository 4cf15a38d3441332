#include "access/bson/MongoDecoder.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "access/bson/BSONTypes.h"
#include "access/bson/DocumentBuilder.h"
#include "access/bson/MongoUtils.h"
#include "access/bson/RegionalFormat.h"

namespace {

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

  // A zero-terminated text (its bytes as stored, UTF-8 or not); the
  // position moves past its zero byte.
  std::string_view cstringView(size_t end) {
    if (pos >= end) truncated(pos);
    const uint8_t* p = base + pos;
    const void* zero = std::memchr(p, 0, end - pos);
    if (!zero) truncated(end);
    size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - p);
    pos += length + 1;
    return std::string_view(reinterpret_cast<const char*>(p), length);
  }
  std::string cstring(size_t end) { return std::string(cstringView(end)); }

  // int32 length n (1 or more), n - 1 bytes (UTF-8 or not, kept as they
  // are), a zero byte.
  std::string_view stringView(size_t end) {
    size_t start = pos;
    int32_t n = int32(end);
    if (n < 1 || static_cast<size_t>(n) > end - pos)
      throw EDecodeResponseSizeError("Bad data. Invalid string length " + std::to_string(n) + at(start));
    const uint8_t* p = need(static_cast<size_t>(n), end);
    if (p[n - 1] != 0) throw EMongoDecoderException("Bad data. String is not null-terminated" + at(start));
    return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n - 1));
  }
  std::string string(size_t end) { return std::string(stringView(end)); }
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

IBSONObject decodeDocument(Reader& r, size_t limit, int depth, bool isArray, detail::BuildArena* arena);

Variant decodeValue(Reader& r, uint8_t type, size_t end, int depth, detail::BuildArena* arena) {
  switch (type) {
    case 0x01: {
      uint64_t bits = TBSONStream::load(r.need(8, end), 8);
      double d;
      std::memcpy(&d, &bits, 8);
      return Variant::storedDouble(d);
    }
    case 0x02: {
      std::string_view text = r.stringView(end);
      return Variant::storedText(text.data(), text.size());
    }
    case 0x03:
      return Variant(decodeDocument(r, end, depth + 1, false, arena));
    case 0x04:
      return Variant(decodeDocument(r, end, depth + 1, true, arena));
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
      return Variant::storedDateTime(r.int64(end));
    case 0x0A:
      return Variant::Null();
    case 0x0B: {
      size_t start = r.pos;
      std::string pattern = r.cstring(end);
      std::string options = r.cstring(end);
      try {
        return Variant(TBSONRegEx::NewFrom(std::move(pattern), options));
      } catch (const EBSONUnrecognizedRegExOption& e) {
        throw EMongoDecoderException(std::string("Bad data. ") + e.what() + at(start));
      }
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
      IBSONObject scope = decodeDocument(r, fieldEnd, depth + 1, false, nullptr);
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

// An element's value marked as stored (written back with the type it was
// read with), except the texts that stand for a GUID binary, a min key and
// a max key: those are written back through the text rules, which give the
// same element again.
Variant storedValue(Reader& r, uint8_t type, size_t end, int depth, detail::BuildArena* arena) {
  // Doubles, texts and date-times come marked already (and no copy is made of them).
  if (type == 0x01 || type == 0x02 || type == 0x09) return decodeValue(r, type, end, depth, arena);
  Variant v = decodeValue(r, type, end, depth, arena);
  if (v.isText()) return v;
  return Variant::asStored(std::move(v));
}

// The text form of a reference's "$id".
std::string idText(const TBSONItem& id) {
  if (IBSONObjectId oid = id.GetAsObjectId()) return oid->GetOID();
  if (id.ValueType() == bvtInterface) return {};
  return id.GetAsString();
}

IBSONObject decodeDocument(Reader& r, size_t limit, int depth, bool isArray, detail::BuildArena* arena) {
  if (depth > detail::kMaxNesting)
    throw EMongoDecoderException("Bad data. Documents nested deeper than " + std::to_string(detail::kMaxNesting) +
                                 " levels" + at(r.pos));
  size_t start = r.pos;
  int32_t length = r.int32(limit);
  if (length < 5 || static_cast<size_t>(length) > limit - start)
    throw EDecodeResponseSizeError("Bad data. Invalid document length " + std::to_string(length) + at(start));
  size_t end = start + static_cast<size_t>(length);
  // Room for about as many items as the length suggests (a large text or
  // binary value makes the estimate too high, so it is kept small).
  const size_t estimate = static_cast<size_t>(length) / 16 + 1;
  IBSONObject doc = detail::DocumentBuilder::make(isArray, estimate < 16 ? estimate : 16, arena);
  bool dollar = false;  // a name starts with '$' (only then can it be a reference)
  for (;;) {
    uint8_t type = *r.need(1, end);
    if (type == 0) break;
    if (isArray) {
      // Elements are numbered by their position; the names on the wire are not kept.
      r.cstringView(end);
      detail::DocumentBuilder::append(*doc, storedValue(r, type, end, depth, arena));
    } else {
      // Every element is kept as stored (names differing in letter case,
      // even a repeated name), so writing back gives the same members.
      std::string_view name = r.cstringView(end);
      dollar = dollar || (!name.empty() && name[0] == '$');
      detail::DocumentBuilder::add(*doc, name, storedValue(r, type, end, depth, arena));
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

// Documents from this length on are built in an arena.
constexpr uint32_t kArenaDocument = 64 << 10;

}  // namespace

IBSONObject TDefaultMongoDecoder::Decode(TBSONStream& buffer) {
  int64_t pos = buffer.position();
  if (pos < 0 || pos > buffer.size()) truncated(static_cast<size_t>(pos < 0 ? 0 : pos));
  size_t at = static_cast<size_t>(pos);
  IBSONObject doc = Decode(buffer.Memory(), static_cast<size_t>(buffer.size()), at);
  buffer.SetPosition(static_cast<int64_t>(at));
  return doc;
}

IBSONObject TDefaultMongoDecoder::Decode(const uint8_t* data, size_t size, size_t& pos) {
  if (pos > size) truncated(pos);
  Reader r{data, pos};
  // A large document is built in an arena of its own (see BuildArena.h),
  // which keeps only what the document holds once it is built.
  struct ArenaHold {
    void operator()(detail::BuildArena* arena) const { arena->Release(); }
  };
  std::unique_ptr<detail::BuildArena, ArenaHold> arena;
  if (size - pos >= 4) {
    const auto length = static_cast<uint32_t>(TBSONStream::load(data + pos, 4));
    // Chunks of twice the document's size: the items of a document take
    // several times its size, and the last chunk leaves at most that unused.
    if (length >= kArenaDocument && length <= size - pos)
      arena.reset(new detail::BuildArena(size_t{length} * 2, size_t{length} * 2));
  }
  IBSONObject doc = decodeDocument(r, size, 0, false, arena.get());
  if (arena) arena->Trim();
  pos = r.pos;
  return doc;
}

IBSONObject TDefaultMongoDecoder::DecodeFromBeginning(TBSONStream& buffer) {
  int64_t pos = buffer.position();
  if (pos < 0 || buffer.size() - pos < 36) truncated(static_cast<size_t>(pos < 0 ? 0 : pos));
  buffer.SetPosition(pos + 36);
  return Decode(buffer);
}
