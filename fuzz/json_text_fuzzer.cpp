// Reads arbitrary bytes as JSON text into a document, small and large: the
// first byte chooses how many blanks stand before the text (so that every
// byte falls on every place of the reader's 16-byte blocks); the text is
// read as it is and again with enough blanks after it to be kept in the
// compact form until read. Both readings must take or refuse the text alike
// (only driver exceptions), and a text taken must give the same BSON, the
// same display text and the same members through the items.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "access/bson/DocumentConversions.h"
#include "BsonFuzzSupport.h"

namespace {

// Every member's name, type and text, through the items.
std::string items(const IBSONObject& doc) {
  std::string s;
  for (int i = 0; i < doc->Count(); ++i) {
    const TBSONItem* item = doc->GetItem(i);
    s += item->Name() + ":" + std::to_string(item->ValueType()) + ";";
    if (auto list = item->GetAsBSONArray())
      s += "[" + items(list) + "]";
    else if (auto child = item->GetAsBSONObject())
      s += "{" + items(child) + "}";
    else if (item->ValueType() == bvtString)
      s += item->GetAsString();
  }
  return s;
}

// The outcome of one reading: empty when refused.
struct Outcome {
  bool taken = false;
  std::string bytes, json, members;
};

Outcome read(const std::string& text) {
  Outcome out;
  IBSONObject doc;
  try {
    doc = jsonTextToBson(text, false);
  } catch (const EMongoException&) {
    return out;
  }
  out.taken = true;
  try {
    out.bytes = encode(doc);
  } catch (const EMongoException&) {
    out.bytes = "(not written)";
  }
  out.json = doc->AsJson();
  out.members = items(doc);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string small = std::string(data[0] % 16, ' ') + body;
  const std::string large = small + std::string(size_t{33} << 10, ' ');
  const Outcome a = read(small), b = read(large);
  CHECK(a.taken == b.taken);
  CHECK(a.bytes == b.bytes);
  CHECK(a.json == b.json);
  CHECK(a.members == b.members);
  return 0;
}
