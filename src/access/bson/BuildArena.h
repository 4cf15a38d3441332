#pragma once

// Memory for the documents that one conversion builds. The conversion takes
// memory in order from chunks that go back all together when the last
// document built in them goes. Chunks are sized to what the conversion is
// expected to hold: below 8 MB they come from the heap; larger ones are
// mapped from the system on large pages (far fewer page faults; they are
// filled in order, so at most the last large page is partly used, and Trim
// gives back the untouched end of a finished conversion). A small chunk on
// a large page would hold 2 MB for a few KB.
// Documents taken apart later keep the whole conversion's memory until
// then, so the arena serves texts that become one document (an import, a
// JSON file, a server's answer).

#include <atomic>
#include <cstddef>

namespace detail {

class BuildArena {
 public:
  // sizeHint: about how many bytes the conversion will take (the first
  // chunk's size); later chunks double, or are step bytes each when a step
  // is given (which bounds what the last chunk leaves unused). The creator
  // holds the arena once and calls Release when done with it.
  explicit BuildArena(size_t sizeHint, size_t step = 0);
  BuildArena(const BuildArena&) = delete;
  BuildArena& operator=(const BuildArena&) = delete;

  // Memory aligned to 16 bytes; never null (raises std::bad_alloc).
  void* Take(size_t bytes) {
    bytes = (bytes + 15) & ~size_t{15};
    if (bytes > FLeft) return TakeMore(bytes);
    char* p = FNext;
    FNext += bytes;
    FLeft -= bytes;
    return p;
  }
  // For a conversion that is complete: gives back the whole pages past what
  // has been taken (no further Take may follow).
  void Trim() noexcept;
  // Each document built in the arena holds it once (from any thread).
  void Hold() noexcept { FHolders.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    if (FHolders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  ~BuildArena();
  void* TakeMore(size_t bytes);
  void* TakeFromNewChunk(size_t bytes);
  // Makes at least more further bytes of the chunk ready (see FUnready).
  void MakeReady(size_t more) noexcept;

  struct alignas(16) Chunk {
    Chunk* previous;
    size_t size;  // the bytes taken for the chunk, itself included
    bool mapped;  // from the system (else from the heap)
    bool inSteps;  // made ready a step at a time
  };
  Chunk* FChunks = nullptr;
  char* FNext = nullptr;
  size_t FLeft = 0;  // the bytes ready to be taken after FNext
  // The bytes of a large chunk past those ready: its pages are made ready
  // a step at a time as the conversion reaches them, each step in one call
  // to the system rather than a page fault per page.
  size_t FUnready = 0;
  size_t FNextSize;
  size_t FStep;
  std::atomic<size_t> FHolders{1};
};

// An allocator for std::allocate_shared: the object and its counts live in
// the arena, which the object holds until its memory is given back.
template <class T>
class ArenaAllocator {
 public:
  using value_type = T;
  explicit ArenaAllocator(BuildArena* arena) noexcept : FArena(arena) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : FArena(other.arena()) {}

  T* allocate(size_t n) {
    void* p = FArena->Take(n * sizeof(T));
    FArena->Hold();
    return static_cast<T*>(p);
  }
  void deallocate(T*, size_t) noexcept { FArena->Release(); }
  BuildArena* arena() const noexcept { return FArena; }
  template <class U>
  bool operator==(const ArenaAllocator<U>& other) const noexcept {
    return FArena == other.arena();
  }

 private:
  BuildArena* FArena;
};

// Asks the system for the whole pages inside [p, p + bytes) at once, as
// memory about to be written (far cheaper than a fault per page); where the
// system cannot, they come one by one as they are written.
void readyPages(void* p, size_t bytes) noexcept;

// The size to ask the heap for, for a block of at least bytes. The heap
// gives a block from 128 KB on a mapping of its own, unmapped when the block
// is freed, and the system flushes the address translations of an unmapped
// range of at most 33 pages one page at a time (a longer range with one
// flush of all). On a virtual machine each of those flushes is a trap to the
// host: freeing a block of 128 to 132 KB cost about 1.5 ms here, one of
// 136 KB about 0.1 ms. Such a block is made 34 pages long, so that one
// written to its end goes with one flush (pages never written take no
// memory).
size_t heapBlockSize(size_t bytes) noexcept;

// Scratch memory of a conversion: blocks of 2 MB and more are mapped from
// the system on large pages (scratch lives only while its conversion runs,
// and a fresh small page costs about as much as writing a hundred KB: a
// block taken anew for each conversion would cost more in page faults than
// the conversion itself), smaller ones come from the heap. release must be
// given the size that take was given.
void* takeScratch(size_t bytes);
void releaseScratch(void* p, size_t bytes) noexcept;
// Gives back the whole pages of a block of scratch (p, bytes as given to
// takeScratch) that lie before upTo: the part its user is done with (large
// pages for a block on them, small ones inside a block from the heap). The
// block stays taken; the pages given back read as zeroes from then on.
void releaseScratchBefore(void* p, size_t bytes, const void* upTo) noexcept;

// The memory of a buffer that grows and lives on after its conversion:
// below 8 MB from the heap (the largest such buffer given back is kept for
// the next conversion, which then takes no fresh pages), from 8 MB on (in
// steps of 2 MB) on large pages mapped from the system, or the chunk a
// finished conversion left for the next one, where growing moves no bytes. size receives the size
// taken, which giveBackBuffer must be given.
void* takeBuffer(size_t bytes, size_t& size);
void* growBuffer(void* p, size_t& size, size_t bytes);
// For a buffer that will grow no more, of which used bytes are written: on
// large pages, a last large page of which more is unused than used is
// replaced by small pages holding what was written there, and the pages
// past them go. size receives the size kept.
void finishBuffer(void* p, size_t& size, size_t used) noexcept;
void giveBackBuffer(void* p, size_t size) noexcept;

// A std::vector allocator over takeScratch (for a conversion's work lists).
template <class T>
struct ScratchAllocator {
  using value_type = T;
  ScratchAllocator() noexcept = default;
  template <class U>
  ScratchAllocator(const ScratchAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(takeScratch(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { releaseScratch(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const ScratchAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace detail
