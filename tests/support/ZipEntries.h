/*
 * Finds the end record from the back of the archive, walks the central directory it points to and
 * copies out the entries' contents. Offsets are checked against the archive's size on the way;
 * where one does not fit, the walk stops and the entries read so far are returned.
 */
#pragma once

// The entries of a zip file (an Excel workbook), read back by tests through
// its central directory: stored or deflated entries, by name.

#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>

namespace rudo::test {

inline std::map<std::string, std::string> zipEntries(const std::string& zip) {
  std::map<std::string, std::string> entries;
  const auto u16 = [&zip](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(zip[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(zip[at + 1])) << 8;
  };
  const auto u32 = [&u16](size_t at) { return u16(at) | u16(at + 2) << 16; };
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos || end + 22 > zip.size()) return entries;
  const uint32_t count = u16(end + 10);
  size_t at = u32(end + 16);
  for (uint32_t i = 0; i < count && at + 46 <= zip.size() && u32(at) == 0x02014b50u; ++i) {
    const uint32_t method = u16(at + 10), packed = u32(at + 20), size = u32(at + 24);
    const uint32_t nameLength = u16(at + 28), local = u32(at + 42);
    const std::string name = zip.substr(at + 46, nameLength);
    // Moved on before the checks below, so that the stored branch can continue straight to the
    // next record.
    at += 46 + nameLength + u16(at + 30) + u16(at + 32);
    if (local + 30 > zip.size()) break;
    // The local header carries its own name and extra lengths, which may differ from the central
    // ones.
    const size_t data = local + 30 + u16(local + 26) + u16(local + 28);
    if (data + packed > zip.size()) break;
    if (method == 0) {
      entries[name] = zip.substr(data, packed);
      continue;
    }
    std::string bytes(size, '\0');
    z_stream z{};
    // Negative window bits select raw deflate data, without a zlib header.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) break;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
    z.avail_in = packed;
    z.next_out = reinterpret_cast<Bytef*>(bytes.data());
    z.avail_out = size;
    const int done = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // An entry that does not inflate to its end is left out.
    if (done == Z_STREAM_END) entries[name] = std::move(bytes);
  }
  return entries;
}

}  // namespace rudo::test
