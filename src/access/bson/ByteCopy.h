#pragma once

// Copies of the few bytes of a name or a short text, as the encoder and the
// JSON tape write them by the thousand: up to 16 bytes are moved in two
// overlapping words in place, without a call into the C library (whose
// dispatch costs more than the copy at those sizes); longer runs go to
// memcpy. Only the n bytes at from are read and only the n bytes at to are
// written.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace detail {

inline void copyBytes(void* to, const void* from, size_t n) noexcept {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (n > 16) {
    std::memcpy(d, s, n);
  } else if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, s, 8);
    std::memcpy(&tail, s + n - 8, 8);
    std::memcpy(d, &head, 8);
    std::memcpy(d + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, s, 4);
    std::memcpy(&tail, s + n - 4, 4);
    std::memcpy(d, &head, 4);
    std::memcpy(d + n - 4, &tail, 4);
  } else if (n > 0) {
    // 1 to 3 bytes: the first, the middle and the last (some the same).
    const unsigned char first = s[0], middle = s[n / 2], last = s[n - 1];
    d[0] = first;
    d[n / 2] = middle;
    d[n - 1] = last;
  }
}

// Whether the n bytes at p hold a zero byte (as std::string_view::find('\0')
// would say), looked at a word at a time for up to 16 bytes.
inline bool holdsZeroByte(const char* p, size_t n) noexcept {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  auto zeroIn = [](uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; };
  if (n > 16) return std::memchr(p, 0, n) != nullptr;
  if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
    return zeroIn(head) || zeroIn(tail);
  }
  if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    // (Each 4-byte word in the low half; the high half is all ones.)
    return zeroIn(uint64_t{head} | 0xFFFFFFFF00000000u) || zeroIn(uint64_t{tail} | 0xFFFFFFFF00000000u);
  }
  for (size_t i = 0; i < n; ++i)
    if (p[i] == 0) return true;
  return false;
}

}  // namespace detail
