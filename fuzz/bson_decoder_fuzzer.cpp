// Decodes arbitrary bytes as one BSON document. Malformed input must end in
// a driver exception (never a crash, a read out of bounds or another
// exception); a document that decodes must write back, read again and write
// again to the same bytes, and have display text.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "access/bson/MongoDecoder.h"
#include "BsonFuzzSupport.h"

namespace {

IBSONObject decodeWhole(const std::string& bytes) {
  TBSONStream in;
  in.WriteBytes(bytes.data(), bytes.size());
  in.SetPosition(0);
  IBSONObject doc = TDefaultMongoDecoder().Decode(in);
  CHECK(in.position() == in.size());
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The decoder reads the input's own bytes (no larger copy), so a read past
  // the end of a short input is seen.
  size_t pos = 0;
  IBSONObject doc;
  try {
    doc = TDefaultMongoDecoder().Decode(data, size, pos);
  } catch (const EMongoException&) {
    return 0;
  }
  CHECK(doc != nullptr);
  CHECK(pos >= 5 && pos <= size);
  std::string first = encode(doc);
  std::string second = encode(decodeWhole(first));
  CHECK(first == second);
  CHECK(!doc->AsJson().empty());
  CHECK(!doc->AsJsonReadable().empty());
  return 0;
}
