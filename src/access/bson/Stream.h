#pragma once

// Byte streams: TStream is the abstract stream (read, write, seek, size);
// TMemoryStream keeps its bytes in memory and grows when written past its
// end. Binary values own a TMemoryStream; the BSON codec writes into one.

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream();

  // Reads up to count bytes at the position; returns how many were read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes at the position; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t newSize) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }

  // As Read and Write, but anything short of count raises EReadError / EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from the source's position (all of the source, from its
  // start, when count is 0); returns the number copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  int64_t Read(void* buffer, int64_t count) final;
  int64_t Write(const void* buffer, int64_t count) final;
  int64_t Seek(int64_t offset, TSeekOrigin origin) final;
  int64_t Size() final { return FSize; }
  void SetSize(int64_t newSize) final;

  // The bytes (valid until the next write or size change).
  uint8_t* Memory() noexcept { return FBuffer.get(); }
  const uint8_t* Memory() const noexcept { return FBuffer.get(); }
  int64_t size() const noexcept { return FSize; }
  int64_t position() const noexcept { return FPosition; }
  // The bytes held for the content (at least its size).
  int64_t capacity() const noexcept { return FCapacity; }
  void Clear();
  // Keeps room for at least this many bytes without changing the size.
  // With filled: the caller will fill the room (nearly) all, so a large
  // room is made ready for writing at once (one request to the system
  // instead of one page fault per page).
  void Reserve(int64_t capacity, bool filled = false);
  // Replaces the content with these bytes and moves the position to the start.
  void Assign(const void* data, size_t size) {
    FSize = 0;
    FPosition = 0;
    if (size) std::memcpy(claim(size), data, size);
    FPosition = 0;
  }
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

 protected:
  // Room for n more bytes at the position: returns where to write them and
  // moves the position (and size) past them.
  uint8_t* claim(size_t n) {
    int64_t end = FPosition + static_cast<int64_t>(n);
    if (end > FCapacity) grow(end);
    uint8_t* p = FBuffer.get() + FPosition;
    FPosition = end;
    if (end > FSize) FSize = end;
    return p;
  }
  // The next n bytes at the position, or null when fewer remain; moves the
  // position past them when they are there.
  const uint8_t* take(size_t n) {
    if (FPosition < 0 || static_cast<uint64_t>(FSize - FPosition) < n) return nullptr;
    const uint8_t* p = FBuffer.get() + FPosition;
    FPosition += static_cast<int64_t>(n);
    return p;
  }

 private:
  void grow(int64_t needed);

  std::unique_ptr<uint8_t[]> FBuffer;  // FCapacity bytes; the first FSize are the content
  int64_t FCapacity = 0;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};
