#pragma once

// What the fuzz targets over the document model share: a check that stops
// the run, and a document's BSON bytes.

#include <cstdlib>
#include <string>

#include "access/bson/BSONStream.h"
#include "access/bson/BSONTypes.h"
#include "access/bson/MongoEncoder.h"

#define CHECK(cond)            \
  do {                         \
    if (!(cond)) std::abort(); \
  } while (0)

inline std::string encode(const IBSONObject& doc) {
  TBSONStream out;
  TDefaultMongoEncoder encoder;
  encoder.SetBuffer(&out);
  encoder.Encode(doc);
  return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.size()));
}
