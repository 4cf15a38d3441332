#include "projects/core/JsonSourceReader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "shell/core/FileHelpers.h"

namespace {
// The smallest read of a load; reads are of the chunk size from the start.
constexpr std::int64_t kFirstRead = 64 * 1024;
}  // namespace

TJsonSourceReader::TJsonSourceReader(const std::string& path, TTextEncoding encoding, std::int64_t chunkSize)
    : FEncoding(encoding), FChunkSize(std::max(chunkSize, kFirstRead)) {
  // Only a regular file is read, as what the name holds when it is opened:
  // a named pipe put under the name after the load's check would make a
  // plain open wait for a writer, for ever when there is none, where no
  // stop reaches the worker.
  if (openRegularFile(path, FFile).empty()) rewind();
}

TJsonSourceReader::~TJsonSourceReader() = default;

void TJsonSourceReader::rewind() {
  FSplitter.reset();
  FSplitter = std::make_unique<TJSONFileSplitter>(FFile, 0, FEncoding, FChunkSize, FChunkSize);
}

std::string TJsonSourceReader::next(std::string& badText) {
  badText.clear();
  std::string text;
  try {
    FSplitter->next(text);
  } catch (const EJSONFileError&) {
    badText = FSplitter->skipError();
    throw;
  }
  return text;
}

std::int64_t TJsonSourceReader::position() const { return FSplitter ? FSplitter->position() : 0; }

bool TJsonSourceReader::resync(std::int64_t from, std::int64_t limit, std::string& broken, std::int64_t& start,
                               std::int64_t& next) {
  constexpr std::size_t kBlock = 64 * 1024;
  // A broken record's text is kept up to this size (the scan goes on).
  constexpr std::size_t kKept = 64 << 20;
  std::vector<char> block(kBlock);
  std::string bytes;  // from the record's start on
  start = -1;
  next = -1;
  // The splitter reads on from where the stream stands: the scan leaves it
  // as it found it unless reading goes on elsewhere.
  const std::ios::iostate state = FFile.rdstate();
  FFile.clear();
  const std::streampos saved = FFile.tellg();
  auto restore = [&] {
    FFile.clear();
    if (saved != std::streampos(-1)) FFile.seekg(saved);
    FFile.setstate(state);
  };
  std::int64_t at = from;
  bool atLineStart = false;
  for (;;) {
    FFile.clear();
    FFile.seekg(static_cast<std::streamoff>(at));
    FFile.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize got = FFile.gcount();
    FFile.clear();
    if (got <= 0) break;
    bool past = false;
    for (std::streamsize i = 0; i < got && next < 0; ++i) {
      const char c = block[static_cast<std::size_t>(i)];
      const std::int64_t offset = at + i;
      if (limit >= 0 && offset >= limit) {
        past = true;
        break;
      }
      if (start < 0) {
        if (c == '{') start = offset;
      } else if (c == '{' && atLineStart) {
        next = offset;
        break;
      }
      if (start >= 0 && bytes.size() < kKept) bytes += c;
      atLineStart = c == '\n';
    }
    if (next >= 0 || past) break;
    at += got;
  }
  if (start < 0 || next < 0) {
    restore();
    return false;
  }
  while (!bytes.empty() && static_cast<unsigned char>(bytes.back()) <= ' ') bytes.pop_back();
  broken = bytes;
  FSplitter.reset();
  FSplitter = std::make_unique<TJSONFileSplitter>(FFile, next, FEncoding, FChunkSize, FChunkSize);
  return true;
}
