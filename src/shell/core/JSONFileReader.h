#pragma once

// Splitting a JSON file into its top-level values, one call at a time.
//
// A JSON file of this system holds top-level objects one after the other,
// separated only by white space (the exports write one document per line).
// The readers scan the file from a byte position in chunks, so a file of any
// size is never read whole into memory; each call reads only until the end of
// the value it returns. Positions are 64-bit byte offsets.

#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/bson/TextEncoding.h"

// The text encoding: the one a Cassandra or HBase connection names
// (connectionTextEncoding), or UTF8 for every other file. The readers look
// for braces, brackets, double quotes and backslashes code unit by code unit
// (bytes; two-byte units for UTF-16), which finds them in UTF-8, 8-bit, ASCII
// and UTF-7 text alike, since none of these uses those byte values inside a
// longer sequence (UTF-7 text must write them directly, as encoders do). The
// bytes of a value found are then decoded as a whole (bytesToText), so a
// character of several bytes keeps its meaning.

// A JSON file that cannot be split: it ends inside a document, or holds text
// that is not a JSON object between documents. position() is the byte offset
// of the problem; the message names it too.
class EJSONFileError : public std::runtime_error {
 public:
  EJSONFileError(const std::string& message, std::int64_t position);
  std::int64_t position() const { return position_; }

 private:
  std::int64_t position_;
};

// Splits a JSON file into its top-level objects in one sequential pass: the
// bytes read stay in the splitter's buffer between objects, so a load that
// reads a file object by object reads every byte once. The rules and the
// messages are those of readNextJSONDocument (which runs one splitter per
// call).
class TJSONFileSplitter {
 public:
  // Starts at byte `position` (a byte order mark is skipped at 0);
  // `firstChunk` is the size of the first read, doubled on every further
  // read up to `chunkSize` (both at least 1).
  TJSONFileSplitter(std::istream& file, std::int64_t position, TTextEncoding encoding, std::int64_t chunkSize,
                    std::int64_t firstChunk);
  ~TJSONFileSplitter();
  TJSONFileSplitter(const TJSONFileSplitter&) = delete;
  TJSONFileSplitter& operator=(const TJSONFileSplitter&) = delete;

  // The next object's text, or false when only white space remains.
  // Throws EJSONFileError as readNextJSONDocument does; position() then
  // stays where the problem starts until skipError() moves past it.
  bool next(std::string& text);
  // The byte offset after the last object returned (after the white space
  // once next() said false).
  std::int64_t position() const { return base_ + static_cast<std::int64_t>(begin_); }
  // After a failed next(): moves past the bytes at fault and returns them
  // (as UTF-8 text, ill-formed bytes as U+FFFD): stray text up to the next
  // "{", a whole object holding text that is not UTF-8, or the rest of the
  // file when an object or a character does not end. Does nothing and
  // returns empty text when the last next() did not fail.
  std::string skipError();
  // Whether the bytes the last skipError() passed over are an object whose
  // end was never found (they run to the end of the file); false for stray
  // text and for a whole object that holds text that is not UTF-8.
  bool skippedUnended() const { return skippedUnended_; }

 private:
  enum class Fault { None, Stray, BadText, Truncated };
  bool fill(std::size_t keepFrom, std::size_t& index);
  std::uint32_t unit(std::size_t index) const;

  std::istream& file_;
  TTextEncoding encoding_;
  int width_;
  std::unique_ptr<char[]> buf_;  // bytes held, not zeroed beyond end_
  std::size_t capacity_ = 0;
  std::int64_t base_ = 0;   // file offset of buf_[0]
  std::size_t begin_ = 0;   // next byte to split
  std::size_t end_ = 0;     // bytes held
  std::int64_t limit_ = 0;  // largest read
  std::int64_t step_ = 0;   // next read
  bool ended_ = false;
  Fault fault_ = Fault::None;
  std::int64_t faultEnd_ = 0;  // file offset after an object with bad text
  bool skippedUnended_ = false;
};

// Reads the next top-level JSON object of `file` starting at byte `position`.
// On success `text` is the object's text, from its opening to its closing
// brace, and `position` is the byte after the closing brace. When only white
// space remains, `text` is empty and `position` is the end of the file.
// Braces inside strings (escaped double quotes included) do not count.
// White space before the object (and a UTF-8 or UTF-16 byte order mark at
// the start of the file) is skipped.
//
// Throws EJSONFileError, leaving `position` unchanged, when the file ends
// inside the object, when anything but white space stands before it (a
// list, a comma, stray text), or when UTF-8 text is not valid UTF-8.
// `chunkSize` is the number of bytes read at a time (at least 1).
void readNextJSONDocument(std::istream& file, std::int64_t& position, TTextEncoding encoding,
                          std::string& text, std::int64_t chunkSize);

// Reads the next top-level JSON object or list of `file` from `position`,
// for text that need not be JSON (the output of the MongoDB shell): text
// outside strings before the first "{" or "[" is skipped, and the first of
// them chooses the bracket pair that is counted. Quoted text met before the
// opening bracket is kept (from its opening quote, without its closing
// quote), as callers of this reader expect. `text` is trimmed; `position`
// moves past the closing bracket, or to the end of the file when the value
// is not complete (then `text` is whatever was collected). Never throws for
// bad JSON; bytes that are not UTF-8 become U+FFFD.
void readNextJSONValue(std::istream& file, std::int64_t& position, TTextEncoding encoding,
                       std::string& text, std::int64_t chunkSize);
