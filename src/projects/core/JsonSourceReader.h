#pragma once

// The JSON-file source of a load: one sequential reader per worker that
// splits the file into its objects in a single pass (TJSONFileSplitter) and
// knows the exact byte position of the next object for the load monitor.

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "shell/core/JSONFileReader.h"

class TJsonSourceReader {
 public:
  // Opens the file for reading; isOpen() tells whether that worked.
  // `chunkSize` is the largest read (the "bufLen" setting).
  TJsonSourceReader(const std::string& path, TTextEncoding encoding, std::int64_t chunkSize);
  ~TJsonSourceReader();
  TJsonSourceReader(const TJsonSourceReader&) = delete;
  TJsonSourceReader& operator=(const TJsonSourceReader&) = delete;

  bool isOpen() const { return FFile.is_open(); }
  // Back to the first byte of the file.
  void rewind();
  // The next object's text, or empty text when only white space remains.
  // Throws EJSONFileError when the file cannot be split there; the reader
  // has then moved past the bytes at fault, which come back in `badText`,
  // so they are never read twice.
  std::string next(std::string& badText);
  // After next() threw: whether `badText` is a record whose end was never
  // found (it runs on to the end of the file, over the records after it).
  // A record the file delimits is passed over whole, whatever it holds.
  bool badTextRunsOn() const { return FSplitter && FSplitter->skippedUnended(); }
  // The byte offset of the next object (after the last one read).
  std::int64_t position() const;
  // After a record whose end was never found (badTextRunsOn()): the
  // record starts at the first "{" at or after `from`, and the next record
  // is taken to start at the first "{" that opens a line after it (records
  // stand one a line; an object nested in a record is indented). When one
  // is found, reading goes on there: `broken` gets the record's own bytes
  // and `start` and `next` their bounds. False (nothing changed) when no
  // line after the record's start opens with "{" before `limit` (-1: the
  // end of the file).
  bool resync(std::int64_t from, std::int64_t limit, std::string& broken, std::int64_t& start, std::int64_t& next);

 private:
  std::ifstream FFile;
  TTextEncoding FEncoding;
  std::int64_t FChunkSize;
  std::unique_ptr<TJSONFileSplitter> FSplitter;
};
