#pragma once

// JSON records of exact sizes around those where a text's documents start
// to be made in an arena (4 KB) and where the arena's chunks grow (up to
// 32 KB and just past it): a list of like parts fills each record, and a
// last text member pads it to the byte. Each part holds, two and three
// levels down (where its objects and lists are made in the arena), texts a
// MongoDB write stores as binary ("&base64;", a control character), texts
// that shrink when read (blanks, "&quot;"), a repeated name, lists of small
// values and a deep chain. A record of one part (below 4 KB, made on the
// heap) is the small twin every part of a sized record is compared with.

#include <cstddef>
#include <string>
#include <vector>

#include "access/bson/BSONStream.h"
#include "access/bson/BSONTypes.h"
#include "access/bson/MongoEncoder.h"

namespace rudo::test {

inline const char* const kArenaSizedPart =
    R"({"b": "&base64;AAEC", "n": {"c": "a\u0001b", "t": "  x&quot;y  ", "r": 1, "r": "again",)"
    R"( "l": [1, 2, "&base64;AP8=", {"k": null}]}, "v": [[0, 1, 2, 3], [4, null, 5.5, true, -7]],)"
    R"( "d": {"d": {"d": {"d": [1, {"e": "deep"}]}}}, "s": "plain", "pid": "parent._id"})";

// The record with the id: parts (in the list of that name) up to about
// bytes, padded to exactly bytes (one part when bytes is 0, for the small
// twin). A part's "pid" names its record's "_id" as the load's linked data
// does ("parent._id").
inline std::string arenaSizedJsonRecord(int id, std::size_t bytes, const std::string& list = "parts") {
  std::string text = R"({"_id": )" + std::to_string(id) + R"(, ")" + list + R"(": [)";
  const std::string part = kArenaSizedPart;
  for (int n = 0; n == 0 || text.size() + part.size() + 40 < bytes; ++n)
    text.append(n ? ", " : "").append(part);
  text += R"(], "pad": ")";
  if (text.size() + 2 < bytes) text.append(bytes - text.size() - 2, 'p');
  return text + "\"}";
}

// 3.9, 4.0, 4.1, 8, 16, 31.9, 32 and 32.1 KB.
inline std::vector<std::size_t> arenaRecordSizes() {
  return {3994, 4096, 4198, 8192, 16384, 32666, 32768, 32870};
}

// A document's BSON bytes, as the encoder writes them.
inline std::string documentBytes(const IBSONObject& doc) {
  TBSONStream stream;
  TDefaultMongoEncoder encoder;
  encoder.SetBuffer(&stream);
  encoder.Encode(doc);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.size()));
}

}  // namespace rudo::test
