#include "shell/core/JSONFileReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

EJSONFileError::EJSONFileError(const std::string& message, std::int64_t position)
    : std::runtime_error(message), position_(position) {}

namespace {

// How the readers step through the bytes of a file.
enum class Unit { Byte, UTF16LE, UTF16BE };

Unit unitOf(TTextEncoding encoding) {
  if (encoding == TTextEncoding::UTF16LE) return Unit::UTF16LE;
  if (encoding == TTextEncoding::UTF16BE) return Unit::UTF16BE;
  return Unit::Byte;
}

int unitBytes(Unit unit) { return unit == Unit::Byte ? 1 : 2; }

bool isUTF8(TTextEncoding encoding) {
  return encoding == TTextEncoding::UTF8 || encoding == TTextEncoding::OperatingSystemDefault;
}

std::uint32_t unitAt(const char* p, Unit unit) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  switch (unit) {
    case Unit::Byte:
      return b[0];
    case Unit::UTF16LE:
      return b[0] | (std::uint32_t(b[1]) << 8);
    case Unit::UTF16BE:
      return (std::uint32_t(b[0]) << 8) | b[1];
  }
  return b[0];
}

// Space and the control characters: what separates documents and what the
// readers trim.
bool isBlank(std::uint32_t c) { return c <= 0x20; }

std::string describeUnit(std::uint32_t c) {
  char buf[32];
  if (c > 0x20 && c < 0x7F)
    std::snprintf(buf, sizeof buf, "\"%c\"", static_cast<char>(c));
  else
    std::snprintf(buf, sizeof buf, "the code 0x%02X", static_cast<unsigned>(c));
  return buf;
}

// Index of the first byte of `s` that does not belong to a well-formed UTF-8
// sequence, or npos.
std::size_t firstInvalidUtf8(std::string_view s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    if (i + 16 <= n) {  // sixteen ASCII bytes at a time
      if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))) == 0) {
        i += 16;
        continue;
      }
    }
#endif
    const unsigned char c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return i;
    }
    if (i + len > n) return i;
    if (b[i + 1] < lo || b[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k)
      if (b[i + k] < 0x80 || b[i + k] > 0xBF) return i;
    i += len;
  }
  return std::string_view::npos;
}

// UTF-8 text with every ill-formed sequence replaced by U+FFFD.
std::string utf8Lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const std::size_t bad = firstInvalidUtf8(s);
    if (bad == std::string_view::npos) {
      out.append(s);
      break;
    }
    out.append(s.substr(0, bad));
    out.append("\xEF\xBF\xBD");
    s.remove_prefix(bad + 1);
  }
  return out;
}

std::string trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isBlank(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && isBlank(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

void checkArguments(std::int64_t position, std::int64_t chunkSize) {
  if (position < 0) throw std::invalid_argument("A JSON file position cannot be negative.");
  if (chunkSize < 1) throw std::invalid_argument("The read step of a JSON file must be at least one byte.");
}

// Reads a file in chunks from a start position, whole code units at a time.
// The first read is small and each next one twice as large, up to the
// caller's chunk size: most documents are far smaller than the chunk, and
// every call starts reading afresh at its position.
class ChunkReader {
 public:
  ChunkReader(std::istream& file, std::int64_t start, std::int64_t chunkSize, Unit unit)
      : file_(file), next_(start), unit_(unitBytes(unit)) {
    limit_ = roundUp(std::min<std::int64_t>(chunkSize, kLargestChunk));
    step_ = std::min(limit_, roundUp(kFirstChunk));
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(start));
    if (!file_) {  // a position past the end of the data
      file_.clear();
      ended_ = true;
    }
  }
  ~ChunkReader() { file_.clear(); }

  // The next chunk, or false at the end of the file. A trailing piece of a
  // code unit is reported through tail().
  bool next() {
    if (ended_) return false;
    base_ = next_;
    buffer_.resize(static_cast<std::size_t>(step_));
    file_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    const std::streamsize got = file_.gcount();
    if (file_.bad()) {
      throw EJSONFileError("Reading the JSON file failed at byte " + std::to_string(base_) + ".", base_);
    }
    size_ = static_cast<std::size_t>(got);
    tail_ = size_ % unit_;
    size_ -= tail_;
    next_ += size_;
    if (got < static_cast<std::streamsize>(buffer_.size())) ended_ = true;
    step_ = std::min(limit_, step_ * 2);
    return size_ > 0 || tail_ > 0;
  }

  const char* data() const { return buffer_.data(); }
  std::size_t size() const { return size_; }      // whole units only
  std::size_t tail() const { return tail_; }      // bytes of an incomplete last unit
  std::int64_t base() const { return base_; }     // file offset of data()[0]
  std::int64_t offset() const { return next_; }   // file offset after the whole units read

 private:
  static constexpr std::int64_t kFirstChunk = 4096;
  static constexpr std::int64_t kLargestChunk = std::int64_t(64) << 20;

  std::int64_t roundUp(std::int64_t n) const { return (n + unit_ - 1) / unit_ * unit_; }

  std::istream& file_;
  std::int64_t next_;
  std::int64_t base_ = 0;
  int unit_;
  std::int64_t limit_ = 0;
  std::int64_t step_ = 0;
  std::vector<char> buffer_;
  std::size_t size_ = 0;
  std::size_t tail_ = 0;
  bool ended_ = false;
};

// Bytes of a byte order mark at the start of the file, if there is one.
std::int64_t byteOrderMark(std::istream& file, Unit unit) {
  char head[3] = {};
  file.clear();
  file.seekg(0);
  file.read(head, unit == Unit::Byte ? 3 : 2);
  const std::streamsize got = file.gcount();
  file.clear();
  const auto* b = reinterpret_cast<const unsigned char*>(head);
  if (unit == Unit::Byte) return got == 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
  return got == 2 && unitAt(head, unit) == 0xFEFF ? 2 : 0;
}

// Tracks strings and their escapes while a value is scanned.
struct StringState {
  bool inString = false;
  bool escaped = false;

  // Feeds one code unit; true when it belongs to a string (its quotes
  // included).
  bool feed(std::uint32_t c) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      return true;
    }
    if (c == '"') {
      inString = true;
      return true;
    }
    return false;
  }
};

// The first double quote or backslash in [p, e), or e.
const char* findQuoteOrEscape(const char* p, const char* e) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), escape = _mm_set1_epi8('\\');
  for (; e - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, escape)));
    if (hits) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
#endif
  while (p < e && *p != '"' && *p != '\\') ++p;
  return p;
}

// Scans one-byte units [index, end) of an object in progress; true with
// index after its closing brace when the object ends there. Runs of string
// content are skipped in blocks: they are most of a document's bytes.
bool scanBytes(const char* buf, std::size_t& index, std::size_t end, std::int64_t& depth, StringState& str) {
  const char* p = buf + index;
  const char* const e = buf + end;
  while (p < e) {
    if (str.inString) {
      if (str.escaped) {
        str.escaped = false;
        ++p;
        continue;
      }
      p = findQuoteOrEscape(p, e);
      if (p == e) break;
      if (*p++ == '"')
        str.inString = false;
      else
        str.escaped = true;
      continue;
    }
    const char c = *p++;
    if (c == '"') {
      str.inString = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      index = static_cast<std::size_t>(p - buf);
      return true;
    }
  }
  index = end;
  return false;
}

}  // namespace

TJSONFileSplitter::TJSONFileSplitter(std::istream& file, std::int64_t position, TTextEncoding encoding,
                                     std::int64_t chunkSize, std::int64_t firstChunk)
    : file_(file), encoding_(encoding), width_(unitBytes(unitOf(encoding))) {
  checkArguments(position, chunkSize);
  const std::int64_t w = width_;
  auto roundUp = [w](std::int64_t n) { return (n + w - 1) / w * w; };
  limit_ = roundUp(std::min<std::int64_t>(chunkSize, std::int64_t(64) << 20));
  step_ = std::min(limit_, roundUp(std::max<std::int64_t>(firstChunk, 1)));
  base_ = position == 0 ? byteOrderMark(file, unitOf(encoding)) : position;
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(base_));
  if (!file_) {  // a position past the end of the data
    file_.clear();
    ended_ = true;
  }
}

TJSONFileSplitter::~TJSONFileSplitter() { file_.clear(); }

std::uint32_t TJSONFileSplitter::unit(std::size_t index) const {
  return unitAt(buf_.get() + index, unitOf(encoding_));
}

// Drops the bytes before keepFrom (index moves with them) and appends the
// next read; false at the end of the file.
bool TJSONFileSplitter::fill(std::size_t keepFrom, std::size_t& index) {
  if (keepFrom > 0) {
    std::memmove(buf_.get(), buf_.get() + keepFrom, end_ - keepFrom);
    end_ -= keepFrom;
    base_ += static_cast<std::int64_t>(keepFrom);
    begin_ = begin_ >= keepFrom ? begin_ - keepFrom : 0;
    index -= keepFrom;
  }
  if (ended_) return false;
  const std::size_t need = end_ + static_cast<std::size_t>(step_);
  if (need > capacity_) {
    // Room for two of the largest reads from the start: the buffer is not
    // grown (and its fresh pages not touched) again for ordinary objects.
    const std::size_t capacity = std::max({need, capacity_ * 2, static_cast<std::size_t>(limit_) * 2});
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (end_ > 0) std::memcpy(grown.get(), buf_.get(), end_);
    buf_ = std::move(grown);
    capacity_ = capacity;
  }
  file_.read(buf_.get() + end_, static_cast<std::streamsize>(step_));
  const std::streamsize got = file_.gcount();
  if (file_.bad()) {
    const std::int64_t at = base_ + static_cast<std::int64_t>(end_);
    throw EJSONFileError("Reading the JSON file failed at byte " + std::to_string(at) + ".", at);
  }
  if (got < static_cast<std::streamsize>(step_)) ended_ = true;
  end_ += static_cast<std::size_t>(got);
  step_ = std::min(limit_, step_ * 2);
  return got > 0;
}

bool TJSONFileSplitter::next(std::string& text) {
  text.clear();
  fault_ = Fault::None;
  const std::size_t width = static_cast<std::size_t>(width_);
  std::size_t i = begin_;
  for (;;) {  // white space before the object
    if (i + width > end_) {
      if (fill(i, i)) continue;
      if (i < end_) {  // a piece of a code unit
        begin_ = i;
        fault_ = Fault::Truncated;
        const std::int64_t at = position();
        throw EJSONFileError(
            "The JSON file ends with an incomplete character at byte " + std::to_string(at) + ".", at);
      }
      begin_ = i;
      return false;
    }
    const std::uint32_t c = unit(i);
    if (isBlank(c)) {
      i += width;
      continue;
    }
    if (c != '{') {
      begin_ = i;
      fault_ = Fault::Stray;
      const std::int64_t at = position();
      throw EJSONFileError("Unexpected " + describeUnit(c) + " at byte " + std::to_string(at) +
                               " of the JSON file: documents must be JSON objects, separated only by white space.",
                           at);
    }
    break;
  }
  std::size_t docStart = i;
  std::size_t j = i + width;
  std::int64_t depth = 1;
  StringState str;
  for (;;) {
    if (j + width > end_) {
      const bool more = fill(docStart, j);
      docStart = 0;  // the bytes before the object are dropped
      if (!more) {
        begin_ = docStart;
        fault_ = Fault::Truncated;
        const std::int64_t at = position();
        throw EJSONFileError("The JSON file ends inside the document that begins at byte " + std::to_string(at) + ".",
                             at);
      }
      continue;
    }
    if (width == 1) {
      if (scanBytes(buf_.get(), j, end_, depth, str)) break;
      continue;
    }
    const std::uint32_t c = unit(j);
    j += width;
    if (str.feed(c)) continue;
    if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      break;
    }
  }
  const std::string_view bytes(buf_.get() + docStart, j - docStart);
  if (!isUTF8(encoding_)) {
    text = bytesToText(std::string(bytes), encoding_);
  } else {
    const std::size_t bad = firstInvalidUtf8(bytes);
    if (bad != std::string_view::npos) {
      begin_ = docStart;
      fault_ = Fault::BadText;
      faultEnd_ = base_ + static_cast<std::int64_t>(j);
      const std::int64_t at = position() + static_cast<std::int64_t>(bad);
      throw EJSONFileError("The JSON file holds text that is not UTF-8 at byte " + std::to_string(at) + ".", at);
    }
    text.assign(bytes);
  }
  begin_ = j;
  return true;
}

std::string TJSONFileSplitter::skipError() {
  const Fault fault = fault_;
  fault_ = Fault::None;
  skippedUnended_ = fault == Fault::Truncated;
  const std::size_t width = static_cast<std::size_t>(width_);
  std::size_t j = begin_;
  switch (fault) {
    case Fault::None:
      return {};
    case Fault::BadText:
      j = static_cast<std::size_t>(faultEnd_ - base_);
      break;
    case Fault::Stray:
      for (j += width;;) {
        if (j + width > end_) {
          if (fill(begin_, j)) continue;
          j = end_;
          break;
        }
        if (unit(j) == '{') break;
        j += width;
      }
      break;
    case Fault::Truncated:
      while (fill(begin_, j)) {
      }
      j = end_;
      break;
  }
  const std::string_view bytes(buf_.get() + begin_, j - begin_);
  std::string out = isUTF8(encoding_) ? utf8Lossy(bytes) : bytesToText(std::string(bytes), encoding_);
  begin_ = j;
  return out;
}

void readNextJSONDocument(std::istream& file, std::int64_t& position, TTextEncoding encoding,
                          std::string& text, std::int64_t chunkSize) {
  checkArguments(position, chunkSize);
  TJSONFileSplitter splitter(file, position, encoding, chunkSize, 4096);
  splitter.next(text);
  position = splitter.position();
}

void readNextJSONValue(std::istream& file, std::int64_t& position, TTextEncoding encoding,
                       std::string& text, std::int64_t chunkSize) {
  checkArguments(position, chunkSize);
  text.clear();
  const Unit unit = unitOf(encoding);
  const int width = unitBytes(unit);
  const std::int64_t start = position == 0 ? byteOrderMark(file, unit) : position;

  ChunkReader reader(file, start, chunkSize, unit);
  std::string bytes;
  std::uint32_t open = 0, close = 0;  // the chosen bracket pair
  std::int64_t depth = 0;
  StringState str;
  std::int64_t end = -1;
  while (end < 0 && reader.next()) {
    const char* data = reader.data();
    std::size_t from = 0;
    for (std::size_t i = 0; i < reader.size(); i += width) {
      const std::uint32_t c = unitAt(data + i, unit);
      if (open == 0) {
        // Before the value: only quoted text is kept, without its closing quote.
        const bool wasInString = str.inString;
        if (str.feed(c)) {
          if (str.inString || !wasInString) bytes.append(data + i, width);
          continue;
        }
        if (c != '{' && c != '[') continue;
        open = c;
        close = c == '{' ? '}' : ']';
        depth = 1;
        from = i;
        continue;
      }
      if (str.feed(c)) continue;
      if (c == open) {
        ++depth;
      } else if (c == close && --depth == 0) {
        bytes.append(data + from, i + width - from);
        end = reader.base() + static_cast<std::int64_t>(i + width);
        break;
      }
    }
    if (end < 0 && open != 0) bytes.append(data + from, reader.size() - from);
  }
  const std::string decoded = isUTF8(encoding) ? utf8Lossy(bytes) : bytesToText(bytes, encoding);
  text = trimmed(decoded);
  position = end >= 0 ? end : std::max(start, reader.offset() + static_cast<std::int64_t>(reader.tail()));
}
