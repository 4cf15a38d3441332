#include "projects/core/JsonSourceReader.h"

#include <algorithm>

namespace {
// The smallest read of a load; reads are of the chunk size from the start.
constexpr std::int64_t kFirstRead = 64 * 1024;
}  // namespace

TJsonSourceReader::TJsonSourceReader(const std::string& path, TTextEncoding encoding, std::int64_t chunkSize)
    : FFile(path, std::ios::binary), FEncoding(encoding), FChunkSize(std::max(chunkSize, kFirstRead)) {
  if (isOpen()) rewind();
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
