#include "access/bson/BuildArena.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace detail {

namespace {

constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kLargestChunk = size_t{256} << 20;

size_t roundToLargePages(size_t bytes) { return (bytes + kLargePage - 1) / kLargePage * kLargePage; }

// bytes (a multiple of kLargePage) of zeroed memory, aligned to a large
// page and advised to be backed by large pages where the system allows it.
void* mapLarge(size_t bytes) {
  void* p = mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = (start + kLargePage - 1) & ~(uintptr_t{kLargePage} - 1);
  if (aligned > start) munmap(p, aligned - start);
  if (size_t tail = start + bytes + kLargePage - (aligned + bytes))
    munmap(reinterpret_cast<void*>(aligned + bytes), tail);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

BuildArena::BuildArena(size_t sizeHint)
    : FNextSize(sizeHint < kLargePage ? kLargePage : sizeHint > kLargestChunk ? kLargestChunk
                                                                              : roundToLargePages(sizeHint)) {}

BuildArena::~BuildArena() {
  while (FChunks) {
    Chunk* previous = FChunks->previous;
    munmap(FChunks, FChunks->size);
    FChunks = previous;
  }
}

void* BuildArena::TakeFromNewChunk(size_t bytes) {
  static_assert(sizeof(Chunk) % 16 == 0);
  size_t size = FNextSize;
  if (size < bytes + sizeof(Chunk)) size = roundToLargePages(bytes + sizeof(Chunk));
  auto* chunk = static_cast<Chunk*>(mapLarge(size));
  *chunk = Chunk{FChunks, size};
  FChunks = chunk;
  FNext = reinterpret_cast<char*>(chunk + 1) + bytes;
  FLeft = size - sizeof(Chunk) - bytes;
  FNextSize = FNextSize * 2 < kLargestChunk ? FNextSize * 2 : kLargestChunk;
  return chunk + 1;
}

void* takeScratch(size_t bytes) {
  if (bytes < kLargePage) return ::operator new(bytes, std::align_val_t{16});
  return mapLarge(roundToLargePages(bytes));
}

void releaseScratch(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes < kLargePage)
    ::operator delete(p, std::align_val_t{16});
  else
    munmap(p, roundToLargePages(bytes));
}

}  // namespace detail
