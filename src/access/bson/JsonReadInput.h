#pragma once

// How the JSON reader (RapidJSON) reads a text: in place, in a copy of the
// text made by copyForReading, through readInPlace.
//
// The reader scans white space and the inside of strings 16 bytes at a time
// where its input allows that, and its scan of strings, as the library is
// packaged, stops only at bytes below 0x1A: the bytes 0x1A to 0x1F would
// pass inside a string there, while its byte-by-byte scan refuses every
// byte below 0x20, as JSON requires. A text is one JSON text or none
// whatever its size and wherever its strings fall, so every reading of JSON
// text goes through here: a text holding any of those bytes is read byte by
// byte.

#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2  // white space and plain texts scanned 16 bytes at a time
#endif
#include <rapidjson/reader.h>

#include <cstddef>
#include <string_view>

namespace detail {

// The size of the copy of a text of length bytes: the reader's 16-byte
// scan reads whole aligned blocks, so the copy ends in whole blocks, with a
// zero byte after the text.
inline size_t readingCopySize(size_t length) noexcept { return (length + 1 + 15) / 16 * 16; }

// Copies the text into to (readingCopySize(text.size()) bytes, starting on
// a 16-byte boundary), with zero bytes after it. True when the copy may be
// read with the reader's 16-byte scan: the text holds no byte from 0x1A to
// 0x1F. (Such a text is never JSON: none of those bytes may stand inside a
// string or between the tokens; it is read byte by byte all the same, so
// that it is refused as every other text is, with the reader's message.)
bool copyForReading(char* to, std::string_view text) noexcept;

// The reader refuses a number whose exponent goes past a double's range
// before it looks at the digits, so a zero written so ("0e400", "-0.0E+999"),
// which JSON reads as zero, is refused too. After the reader refused a copy
// for such a number (kParseErrorNumberTooBig), this copies the text again
// with the exponent of every such zero written as zeros (the same value in
// the same places) and says whether there was one: the copy is then to be
// read once more.
bool recopyZeroesWithLargeExponents(char* to, std::string_view text) noexcept;

// Scratch memory for copies of up to size bytes (readingCopySize): as a
// copy writes every byte of it, its pages are made ready at once rather
// than a fault per fresh page. releaseScratch gives it back.
char* takeReadingCopy(size_t size);

// The reader's input when it reads byte by byte: a stream of its own type,
// for which the reader has no 16-byte scan.
struct ByteByByteInsituStream : rapidjson::InsituStringStream {
  using rapidjson::InsituStringStream::InsituStringStream;
};

}  // namespace detail

// The reader copies the in-place stream for each value and hands a number
// out from where the stream it was given still stands: the number's first
// byte. A stream it does not copy has already moved past the number there,
// and the number's text would be taken from the bytes after it (read past
// the copy's end for a number at its end). So this stream is copied too.
template <>
struct rapidjson::StreamTraits<detail::ByteByByteInsituStream> {
  enum { copyOptimization = 1 };
};

namespace detail {

// Reads the copy in place with the handler (texts and numbers are handed
// out where they stand in the copy): 16 bytes at a time when copyForReading
// said so (fast), else byte by byte. flags: more of the reader's flags.
template <unsigned flags, class Handler>
rapidjson::ParseResult readInPlace(char* copy, bool fast, Handler& handler) {
  rapidjson::Reader reader;
  constexpr unsigned kFlags = flags | rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
  if (fast) {
    rapidjson::InsituStringStream stream(copy);
    return reader.Parse<kFlags>(stream, handler);
  }
  ByteByByteInsituStream stream(copy);
  return reader.Parse<kFlags>(stream, handler);
}

}  // namespace detail
