#include "access/bson/BuildArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace detail {

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kLargestChunk = size_t{256} << 20;
// Memory from this size on is backed by large pages where the system allows
// it (far fewer page faults); smaller memory by small pages, so that what it
// takes stays close to what it holds (a large page would be mostly empty).
constexpr size_t kLargePagedBuffer = size_t{8} << 20;

// Chunks from this size on are made ready in steps of kReadyStep bytes
// (what a conversion holds beyond what it took is then at most one step).
constexpr size_t kReadyInSteps = size_t{1} << 20;
constexpr size_t kReadyStep = size_t{256} << 10;
// Smaller chunks new from the heap, from kReadySmallChunk on, in steps of
// kReadySmallStep: their pages are as fresh as a large chunk's (the heap
// takes them from the system as it grows), and a fault per page costs far
// more than one call for them all (measured here: 64 fresh pages taken by
// faults 1.1 ms, readied in one call 0.1 ms and then written 0.3 ms). A
// small chunk kept from an earlier conversion has its pages already.
constexpr size_t kReadySmallChunk = size_t{16} << 10;
constexpr size_t kReadySmallStep = size_t{64} << 10;

size_t roundToLargePages(size_t bytes) { return (bytes + kLargePage - 1) / kLargePage * kLargePage; }

// bytes (a multiple of kLargePage) of zeroed memory, aligned to a large
// page and, with largePages, advised to be backed by large pages where the
// system allows it (else advised not to be).
void* mapLarge(size_t bytes, bool largePages = true) {
  void* p = mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = (start + kLargePage - 1) & ~(uintptr_t{kLargePage} - 1);
  if (aligned > start) munmap(p, aligned - start);
  if (size_t tail = start + bytes + kLargePage - (aligned + bytes))
    munmap(reinterpret_cast<void*>(aligned + bytes), tail);
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  madvise(reinterpret_cast<void*>(aligned), bytes, largePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
  (void)largePages;
#endif
  return reinterpret_cast<void*>(aligned);
}

// Chunks of finished conversions, kept for the next ones (which then take
// no fresh memory from the system for them): up to kKeptChunks chunks of up
// to kKeptChunk bytes each, the largest ones given back.
constexpr size_t kKeptChunk = size_t{32} << 20;
constexpr int kKeptChunks = 2;
struct KeptChunk {
  void* memory = nullptr;
  size_t size = 0;
};
std::mutex gKeptLock;
KeptChunk gKept[kKeptChunks];

// Gives the chunk back to the system, or keeps it for the next conversion.
void giveBack(void* memory, size_t size) {
  if (size <= kKeptChunk) {
    std::lock_guard<std::mutex> lock(gKeptLock);
    // A free place, else the place of the smallest chunk kept.
    KeptChunk* place = &gKept[0];
    for (KeptChunk& kept : gKept) {
      if (!kept.memory) {
        place = &kept;
        break;
      }
      if (kept.size < place->size) place = &kept;
    }
    if (!place->memory) {
      *place = KeptChunk{memory, size};
      return;
    }
    if (place->size < size) {
      std::swap(place->memory, memory);
      std::swap(place->size, size);
    }
  }
  munmap(memory, size);
}

// Takes the smallest of the chunks of at least bytes and at most most out of
// the places (under gKeptLock); null when there is none. size receives its size.
template <size_t N>
void* takeSmallest(KeptChunk (&places)[N], size_t bytes, size_t most, size_t& size) {
  KeptChunk* best = nullptr;
  for (KeptChunk& kept : places)
    if (kept.memory && kept.size >= bytes && kept.size <= most && (!best || kept.size < best->size))
      best = &kept;
  if (!best) return nullptr;
  void* memory = best->memory;
  size = best->size;
  *best = KeptChunk{};
  return memory;
}

// The smallest kept chunk of at least bytes (and at most most), or null.
void* takeKept(size_t bytes, size_t& size, size_t most = SIZE_MAX) {
  std::lock_guard<std::mutex> lock(gKeptLock);
  return takeSmallest(gKept, bytes, most, size);
}

// A heap chunk of a mapping of its own (see heapBlockSize) of which at most
// 33 pages were used: freeing it would flush its pages one at a time, so the
// last such chunk is kept for the next conversion instead (it holds at most
// those 33 pages).
constexpr size_t kOwnMapping = size_t{127} << 10;
constexpr size_t kFlushedByPage = 33 * kPage;
KeptChunk gShortChunk;

// Other heap chunks of finished conversions, kept for the next ones up to
// kKeptHeapBytes in all: freed, a finished conversion's chunks join the top
// of the heap, which the allocator then gives back to the system, and the
// next conversion of a like document takes (and faults in) every page again.
constexpr size_t kKeptHeapBytes = size_t{4} << 20;
constexpr int kKeptHeapChunks = 6;
KeptChunk gHeapKept[kKeptHeapChunks];
size_t gHeapKeptBytes = 0;

void freeHeapChunk(void* memory, size_t size, size_t used) {
  {
    std::lock_guard<std::mutex> lock(gKeptLock);
    if (size >= kOwnMapping && size < kReadyInSteps && used <= kFlushedByPage && !gShortChunk.memory) {
      gShortChunk = KeptChunk{memory, size};
      return;
    }
    if (gHeapKeptBytes + size <= kKeptHeapBytes)
      for (KeptChunk& kept : gHeapKept)
        if (!kept.memory) {
          kept = KeptChunk{memory, size};
          gHeapKeptBytes += size;
          return;
        }
  }
  ::operator delete(memory, std::align_val_t{16});
}

// A kept heap chunk of at least bytes and at most twice that (the short
// chunk first, else the smallest such), or null.
void* takeHeapChunk(size_t bytes, size_t& size) {
  std::lock_guard<std::mutex> lock(gKeptLock);
  if (gShortChunk.memory && gShortChunk.size >= bytes && gShortChunk.size / 2 <= bytes) {
    void* memory = gShortChunk.memory;
    size = gShortChunk.size;
    gShortChunk = KeptChunk{};
    return memory;
  }
  void* memory = takeSmallest(gHeapKept, bytes, 2 * bytes, size);
  if (memory) gHeapKeptBytes -= size;
  return memory;
}

}  // namespace

namespace {
size_t chunkSize(size_t hint) { return hint < 1024 ? 1024 : hint > kLargestChunk ? kLargestChunk : hint; }
}  // namespace

BuildArena::BuildArena(size_t sizeHint, size_t step) : FNextSize(chunkSize(sizeHint)), FStep(step ? chunkSize(step) : 0) {}

BuildArena::~BuildArena() {
  // (The newest chunk is used up to FNext, the others in full.)
  const char* end = FNext;
  while (FChunks) {
    Chunk* previous = FChunks->previous;
    if (!FChunks->mapped)
      freeHeapChunk(FChunks, FChunks->size,
                    end ? static_cast<size_t>(end - reinterpret_cast<const char*>(FChunks)) : FChunks->size);
    else if (FChunks->size >= kLargePagedBuffer && FChunks->size % kLargePage == 0)
      giveBack(FChunks, FChunks->size);
    else
      munmap(FChunks, FChunks->size);
    FChunks = previous;
    end = nullptr;
  }
}

void* BuildArena::TakeFromNewChunk(size_t bytes) {
  static_assert(sizeof(Chunk) % 16 == 0);
  size_t size = FNextSize;
  if (size < bytes + sizeof(Chunk)) size = bytes + sizeof(Chunk);
  void* memory = nullptr;
  bool mapped = true, fresh = false;
  if (size < kLargePagedBuffer) {
    // From the heap, whose memory a run of conversions reuses (untouched
    // pages of a large block take no memory either).
    size = heapBlockSize((size + 15) & ~size_t{15});
    memory = takeHeapChunk(size, size);
    if (!memory) {
      memory = ::operator new (size, std::align_val_t{16});
      fresh = true;
    }
    mapped = false;
  } else {
    size = roundToLargePages(size);
    // A kept chunk serves the first chunk, or a later one (the first on
    // large pages after chunks from the heap) when it is at most twice
    // its size.
    memory = takeKept(size, size, FChunks ? 2 * size : SIZE_MAX);
    if (!memory) memory = mapLarge(size);
  }
  auto* chunk = static_cast<Chunk*>(memory);
  const bool inSteps = size >= kReadyInSteps || (fresh && size >= kReadySmallChunk);
  *chunk = Chunk{FChunks, size, mapped, inSteps};
  FChunks = chunk;
  FNext = reinterpret_cast<char*>(chunk + 1) + bytes;
  FLeft = size - sizeof(Chunk) - bytes;
  FUnready = 0;
  if (inSteps) {
    // The pages up to FNext now, the rest a step at a time.
    FUnready = FLeft;
    FLeft = 0;
    readyPages(chunk, sizeof(Chunk) + bytes);
    MakeReady(0);
  }
  if (FStep)
    FNextSize = FStep;
  else
    FNextSize = FNextSize * 2 < kLargestChunk ? FNextSize * 2 : kLargestChunk;
  return chunk + 1;
}

void* BuildArena::TakeMore(size_t bytes) {
  if (bytes > FLeft + FUnready) return TakeFromNewChunk(bytes);
  MakeReady(bytes - FLeft);
  char* p = FNext;
  FNext += bytes;
  FLeft -= bytes;
  return p;
}

void BuildArena::MakeReady(size_t more) noexcept {
  const size_t least = FChunks->size >= kReadyInSteps ? kReadyStep : kReadySmallStep;
  size_t step = more > least ? more : least;
  if (step > FUnready) step = FUnready;
  readyPages(FNext + FLeft, step);
  FLeft += step;
  FUnready -= step;
}

void BuildArena::Trim() noexcept {
  if (!FChunks) return;
  if (!FChunks->mapped) {
    // A chunk from the heap made ready in steps: the pages made ready but
    // not taken go back.
    if (FChunks->inSteps) {
      const auto from = (reinterpret_cast<uintptr_t>(FNext) + kPage - 1) & ~(uintptr_t{kPage} - 1);
      const auto to = (reinterpret_cast<uintptr_t>(FNext) + FLeft) & ~(uintptr_t{kPage} - 1);
      if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
      FLeft = 0;
      FUnready = 0;
    }
    return;
  }
  auto base = reinterpret_cast<uintptr_t>(FChunks);
  uintptr_t used = (reinterpret_cast<uintptr_t>(FNext) + kPage - 1) & ~(uintptr_t{kPage} - 1);
  size_t keep = used - base;
  if (keep >= FChunks->size) return;
  munmap(reinterpret_cast<void*>(used), FChunks->size - keep);
  FChunks->size = keep;
  FLeft = 0;
  FUnready = 0;
}

void readyPages(void* p, size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  const auto from = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(uintptr_t{kPage} - 1);
  const auto to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(uintptr_t{kPage} - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

size_t heapBlockSize(size_t bytes) noexcept {
  return bytes >= kOwnMapping && bytes <= kFlushedByPage ? kFlushedByPage + kPage : bytes;
}

void* takeScratch(size_t bytes) {
  if (bytes < kLargePage) return ::operator new(heapBlockSize(bytes), std::align_val_t{16});
  return mapLarge(roundToLargePages(bytes), true);
}

namespace {
// The heap buffer of the last finished conversion (below 8 MB), kept for the
// next one, which then writes to memory that is already there.
std::mutex gBufferLock;
void* gBuffer = nullptr;
size_t gBufferSize = 0;
}  // namespace

void* takeBuffer(size_t bytes, size_t& size) {
  if (bytes < kLargePagedBuffer) {
    {
      std::lock_guard<std::mutex> lock(gBufferLock);
      if (gBuffer && gBufferSize >= bytes) {
        void* p = gBuffer;
        size = gBufferSize;
        gBuffer = nullptr;
        return p;
      }
    }
    size = heapBlockSize(bytes);
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
  }
  size = roundToLargePages(bytes);
  if (void* kept = takeKept(size, size)) return kept;
  return mapLarge(size, true);
}

void* growBuffer(void* p, size_t& size, size_t bytes) {
  if (bytes < kLargePagedBuffer) {
    bytes = heapBlockSize(bytes);
    void* grown = std::realloc(p, bytes);
    if (!grown) throw std::bad_alloc();
    size = bytes;
    return grown;
  }
  size_t grown = roundToLargePages(bytes);
  if (size < kLargePagedBuffer) {
    // From the heap to large pages.
    void* moved = mapLarge(grown, true);
    std::memcpy(moved, p, size);
    std::free(p);
    size = grown;
    return moved;
  }
  void* moved = mremap(p, size, grown, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) throw std::bad_alloc();
  size = grown;
#ifdef MADV_HUGEPAGE
  madvise(moved, grown, MADV_HUGEPAGE);
#endif
  return moved;
}

void finishBuffer(void* p, size_t& size, size_t used) noexcept {
  // (Pages never written take no memory; a large page written in part
  // takes all of it.)
  if (size < kLargePagedBuffer || used > size) return;
  const size_t whole = used / kLargePage * kLargePage, tail = used - whole;
  if (whole < kLargePagedBuffer || tail == 0 || tail >= kLargePage / 2) return;
  // What was written on the last large page, copied to small pages put in
  // its place (the large page goes back whole).
  const auto base = reinterpret_cast<uintptr_t>(p);
  const size_t small = (tail + kPage - 1) / kPage * kPage;
  void* fresh = mmap(nullptr, small, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (fresh == MAP_FAILED) return;
#ifdef MADV_NOHUGEPAGE
  madvise(fresh, small, MADV_NOHUGEPAGE);
#endif
  readyPages(fresh, small);
  std::memcpy(fresh, reinterpret_cast<const void*>(base + whole), tail);
  if (mremap(fresh, small, small, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(base + whole)) ==
      MAP_FAILED) {
    munmap(fresh, small);
    return;
  }
  if (size > whole + small) munmap(reinterpret_cast<void*>(base + whole + small), size - whole - small);
  size = whole + small;
}

void giveBackBuffer(void* p, size_t size) noexcept {
  if (!p) return;
  // (Only whole large pages are kept for the next conversion.)
  if (size >= kLargePagedBuffer && size % kLargePage != 0) {
    munmap(p, size);
    return;
  }
  if (size >= kLargePagedBuffer) return giveBack(p, size);
  {
    std::lock_guard<std::mutex> lock(gBufferLock);
    if (!gBuffer || gBufferSize < size) std::swap(gBuffer, p), std::swap(gBufferSize, size);
  }
  std::free(p);
}

void releaseScratchBefore(void* p, size_t bytes, const void* upTo) noexcept {
  if (bytes < kLargePage) {
    // Only pages wholly inside the block: the heap keeps its own records
    // just before and after it.
    const auto from = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(uintptr_t{kPage} - 1);
    const auto to = std::min(reinterpret_cast<uintptr_t>(upTo), reinterpret_cast<uintptr_t>(p) + bytes) &
                    ~(uintptr_t{kPage} - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    return;
  }
  const auto from = reinterpret_cast<uintptr_t>(p);
  const auto to = reinterpret_cast<uintptr_t>(upTo) & ~(uintptr_t{kLargePage} - 1);
  if (to > from) madvise(p, to - from, MADV_DONTNEED);
}

void releaseScratch(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes < kLargePage)
    ::operator delete(p, std::align_val_t{16});
  else
    munmap(p, roundToLargePages(bytes));
}

}  // namespace detail
