/*
 * Builds identifier texts from the clock, the machine, the calling thread and a counter. All
 * callers share one state object: its machine identifier stays as constructed, and its counter
 * advances atomically, so generating takes no lock. GenId gathers the four values and
 * formatObjectId lays them out at fixed places.
 */
#include "access/bson/BSONObjectIdGenerator.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace {

struct GeneratorState {
  uint32_t machineId;
  std::atomic<uint32_t> counter;

  GeneratorState() : machineId(computeMachineId()), counter(tickCount()) {}

  static uint32_t computeMachineId() {
    std::string text;
    std::ifstream in("/etc/machine-id");
    if (in) std::getline(in, text);
    uint32_t id = 0;
    // id is written only on success; an unreadable file leaves the text empty, so the computer
    // name is used instead.
    if (detail::machineIdFromGuid(text, id)) return id;
    // The array is zeroed and its last byte withheld from gethostname, so the name is terminated
    // in any case.
    char name[261] = {};
    std::string computer;
    if (gethostname(name, sizeof name - 1) == 0) {
      computer = name;
    } else if (const char* env = std::getenv("HOSTNAME")) {
      computer = env;
    }
    return detail::machineIdFromName(computer);
  }

  // Milliseconds since the system started (wraps at 2^32).
  static uint32_t tickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000);
  }
};

// The static is built once, on the first call, even if that comes from another file's static
// initialization.
GeneratorState& state() {
  static GeneratorState s;
  return s;
}

// Fixes the machine identifier and seeds the counter when the program starts.
[[maybe_unused]] const bool startUp = (state(), true);

}  // namespace

namespace detail {

bool machineIdFromGuid(const std::string& text, uint32_t& id) {
  if (text.size() < 6) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < 6; ++i) {
    char c = text[i];
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v * 16 + static_cast<uint32_t>(
                     std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
  }
  id = v;
  return true;
}

uint32_t machineIdFromName(const std::string& name) {
  uint32_t id = 65793;
  for (char c : name) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'Z') {
      digit = static_cast<uint32_t>(10 + c - 'A');
    } else if (c >= 'a' && c <= 'z') {
      digit = static_cast<uint32_t>(10 + c - 'a');
    } else {
      continue;
    }
    // Reducing at each step keeps id below 2^24, so the product fits 32 bits; the name "a" gives
    // 65793 * 36 + 10 = 2368558.
    id = (id * 36 + digit) % (1u << 24);
  }
  return id;
}

std::string formatObjectId(uint32_t seconds, uint32_t machine, uint32_t thread, uint32_t counter) {
  static const char digits[] = "0123456789abcdef";
  std::string s(24, '0');
  // Fills from the right, so small values keep their leading zeros: 0x1f in 4 places gives "001f".
  auto put = [&](size_t at, uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      s[at + static_cast<size_t>(i)] = digits[value & 0xF];
      value >>= 4;
    }
  };
  put(0, seconds, 8);
  put(8, machine & 0xFFFFFF, 6);
  put(14, thread & 0xFFFF, 4);
  put(18, counter & 0xFFFFFF, 6);
  return s;
}

}  // namespace detail

uint32_t TBSONObjectIdGenerator::MachineId() { return state().machineId; }

std::string TBSONObjectIdGenerator::GenId() {
  GeneratorState& s = state();
  // Whole seconds of the local clock since 1970-01-01 00:00.
  time_t now = std::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  int64_t seconds = static_cast<int64_t>(now) + local.tm_gmtoff;
  if (seconds < 0) seconds = -seconds;
  auto thread = static_cast<uint32_t>(syscall(SYS_gettid));
  // fetch_add returns the old value, hence the + 1. Relaxed order is enough: only the number must
  // differ between threads, and no other data depends on it.
  uint32_t counter = s.counter.fetch_add(1, std::memory_order_relaxed) + 1;
  return detail::formatObjectId(static_cast<uint32_t>(seconds), s.machineId, thread, counter);
}
