#include "access/bson/JsonReadInput.h"

#include "access/bson/BuildArena.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace detail {

namespace {
// Copies from this size on ask for their pages at once (see readyPages).
constexpr size_t kReadyCopy = size_t{1} << 20;
}  // namespace

char* takeReadingCopy(size_t size) {
  void* p = takeScratch(size);
  // Every byte of it is written by the first copy; a copy from kReadyCopy
  // on asks for its pages itself.
  if (size < kReadyCopy) readyPages(p, heapBlockSize(size));
  return static_cast<char*>(p);
}

bool copyForReading(char* to, std::string_view text) noexcept {
  const char* from = text.data();
  const size_t n = text.size();
  // Every byte of the copy is written now: its fresh pages in one go.
  if (n >= kReadyCopy) readyPages(to, readingCopySize(n));
  size_t i = 0;
  bool clean = true;
#if defined(__SSE2__)
  // A byte b is in 0x1A .. 0x1F when b - 0x1A (modulo 256) is at most 5.
  const __m128i first = _mm_set1_epi8(0x1A);
  const __m128i span = _mm_set1_epi8(5);
  __m128i seen = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_store_si128(reinterpret_cast<__m128i*>(to + i), s);
    const __m128i d = _mm_sub_epi8(s, first);
    seen = _mm_or_si128(seen, _mm_cmpeq_epi8(_mm_min_epu8(d, span), d));
  }
  clean = _mm_movemask_epi8(seen) == 0;
#endif
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(from[i]);
    to[i] = static_cast<char>(b);
    if (static_cast<unsigned>(b - 0x1A) <= 5u) clean = false;
  }
  std::memset(to + n, 0, readingCopySize(n) - n);
  return clean;
}

bool recopyZeroesWithLargeExponents(char* to, std::string_view text) noexcept {
  copyForReading(to, text);
  const size_t n = text.size();
  bool changed = false, inString = false;
  for (size_t i = 0; i < n; ++i) {
    const char c = to[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    // A number: its sign and digits, then its exponent.
    size_t j = c == '-' ? i + 1 : i;
    bool zero = true;
    for (; j < n && ((to[j] >= '0' && to[j] <= '9') || to[j] == '.'); ++j)
      if (to[j] >= '1' && to[j] <= '9') zero = false;
    if (zero && j < n && (to[j] == 'e' || to[j] == 'E')) {
      if (++j < n && to[j] == '+') ++j;
      for (; j < n && to[j] >= '0' && to[j] <= '9'; ++j)
        if (to[j] != '0') {
          to[j] = '0';
          changed = true;
        }
    }
    i = j - 1;
  }
  return changed;
}

}  // namespace detail
