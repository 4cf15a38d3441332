/*
 * Computes a percentage through a 128-bit product, because done * 100 can overflow 64 bits.
 */
#include "shell/core/ProgressPercent.h"

int progressPercent(std::int64_t done, std::int64_t expected) {
  if (expected <= 0 || done <= 0) return 0;
  if (done >= expected) return 100;
  return static_cast<int>(static_cast<__int128>(done) * 100 / expected);
}
