/*
 * Builds the checked and whole-stream operations of the abstract stream on Read, Write and Seek,
 * and a memory stream on one heap block. In memory, Write and LoadFromFile get their room from
 * claim, which calls grow once the end passes the capacity; SetSize and Reserve call grow
 * themselves. Growth replaces the block, so a pointer taken from Memory() before it dangles
 * afterwards. Size, position and capacity are separate: seeking may put the position past the
 * content, and shrinking keeps the block.
 */
#include "access/bson/Stream.h"

#include "access/bson/BuildArena.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

TStream::~TStream() = default;

// Found by seeking to the end and back, so a derived stream that keeps this default needs working
// soCurrent and soEnd seeks.
int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// After a count of 0 the source is left at its end. When the source runs short, EReadError comes
// after the earlier blocks have been written: 100000 bytes go as blocks of 65536 and 34464.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  int64_t left = count;
  char buf[65536];
  while (left > 0) {
    int64_t n = std::min<int64_t>(left, sizeof buf);
    source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    left -= n;
  }
  return count;
}

TMemoryStream::~TMemoryStream() = default;

// Asks for at least double the capacity, so many small writes cause few copies: from 256 bytes,
// needing 300 asks for 512, needing 1000 asks for 1000. Only the content is copied; the bytes past
// FSize are uninitialised, and size and position stay as they were.
void TMemoryStream::grow(int64_t needed) {
  const auto capacity = static_cast<int64_t>(
      detail::heapBlockSize(static_cast<size_t>(std::max<int64_t>({FCapacity * 2, 256, needed}))));
  auto bigger = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
  if (FSize > 0) std::memcpy(bigger.get(), FBuffer.get(), static_cast<size_t>(FSize));
  FBuffer = std::move(bigger);
  FCapacity = capacity;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // Seek does not check its result, so the position may lie outside the content; this test keeps
  // the subtraction below positive.
  if (count <= 0 || FPosition >= FSize || FPosition < 0) return 0;
  int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FBuffer.get() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || FPosition < 0) return 0;
  std::memcpy(claim(static_cast<size_t>(count)), buffer, static_cast<size_t>(count));
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      FPosition = offset;
      break;
    case soCurrent:
      FPosition += offset;
      break;
    case soEnd:
      FPosition = FSize + offset;
      break;
  }
  return FPosition;
}

// New bytes are zeroed in both branches, since a new block is uninitialised and an old one may
// still hold bytes from before a shrink. A position past the new end is pulled back to it.
void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  if (newSize > FCapacity) {
    int64_t old = FSize;
    grow(newSize);
    std::memset(FBuffer.get() + old, 0, static_cast<size_t>(newSize - old));
  } else if (newSize > FSize) {
    std::memset(FBuffer.get() + FSize, 0, static_cast<size_t>(newSize - FSize));
  }
  FSize = newSize;
  if (FPosition > FSize) FPosition = FSize;
}

void TMemoryStream::Clear() {
  FBuffer.reset();
  FCapacity = 0;
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::Reserve(int64_t capacity, bool filled) {
  if (capacity <= FCapacity) return;
  int64_t size = FSize;
  grow(capacity);
  FSize = size;
  // (The pages past the content.)
  constexpr int64_t kReady = int64_t{1} << 20;
  // Only the room past the content is made ready, and only from 1 MiB up.
  if (filled && capacity - size >= kReady)
    detail::readyPages(FBuffer.get() + size, static_cast<size_t>(capacity - size));
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw EStreamError("Cannot open file \"" + fileName + "\"");
  // The whole file is read before FSize is reset, so a file that cannot be opened leaves the old
  // content in place.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EReadError("Stream read error");
  FSize = 0;
  FPosition = 0;
  if (!bytes.empty()) std::memcpy(claim(bytes.size()), bytes.data(), bytes.size());
  FPosition = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) throw EStreamError("Cannot create file \"" + fileName + "\"");
  out.write(reinterpret_cast<const char*>(FBuffer.get()), FSize);
  if (!out) throw EWriteError("Stream write error");
}
