#pragma once

// New ObjectIds: 8 hex digits of the local clock's seconds since 1970, 6 of
// the machine identifier, 4 of the low 16 bits of the generating thread's
// identifier and 6 of a process-wide counter (incremented atomically, so
// any thread may generate).

#include <cstdint>
#include <string>

class TBSONObjectIdGenerator {
 public:
  // A new ObjectId text (24 lower-case hexadecimal digits).
  static std::string GenId();
  // The 24-bit machine identifier, fixed on first use: the first six
  // characters of /etc/machine-id read as hexadecimal, else one folded from
  // the computer name (see machineIdFromName).
  static uint32_t MachineId();
};

namespace detail {
// The machine identifier from a machine id text; false when the text is
// empty or its first six characters are not hexadecimal digits.
bool machineIdFromGuid(const std::string& text, uint32_t& id);
// The machine identifier folded from a computer name: from 65793, every
// digit gives id * 36 + value, every letter (either case) id * 36 + 10 +
// its place in the alphabet, modulo 2^24; other characters are skipped.
uint32_t machineIdFromName(const std::string& name);
// An ObjectId text from its parts.
std::string formatObjectId(uint32_t seconds, uint32_t machine, uint32_t thread, uint32_t counter);
}  // namespace detail
