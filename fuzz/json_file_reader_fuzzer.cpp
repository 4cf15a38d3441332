// Splits arbitrary bytes as a JSON file. The first two bytes choose the read
// step and the text encoding; the rest is the file. Every split must agree with a
// split one byte at a time (chunk edges change nothing), move forward, stay
// inside the file, and return the document's own bytes.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "shell/core/JSONFileReader.h"

namespace {

#define CHECK(cond)   \
  do {                \
    if (!(cond)) std::abort(); \
  } while (0)

struct Outcome {
  std::vector<std::string> texts;
  std::vector<std::int64_t> positions;
  std::int64_t errorAt = -1;
  std::int64_t end = -1;  // the position after the last call that gave no text
  bool operator==(const Outcome&) const = default;
};

template <typename Reader>
Outcome split(const std::string& file, std::int64_t chunk, TTextEncoding encoding, Reader read) {
  Outcome out;
  std::istringstream in(file);
  const auto size = static_cast<std::int64_t>(file.size());
  std::int64_t position = 0;
  for (int guard = 0; guard <= static_cast<int>(file.size()) + 1; ++guard) {
    std::string text;
    const std::int64_t before = position;
    try {
      read(in, position, encoding, text, chunk);
    } catch (const EJSONFileError& e) {
      CHECK(position == before);
      CHECK(e.position() >= 0 && e.position() <= size);
      out.errorAt = e.position();
      return out;
    }
    CHECK(position >= before && position <= std::max(before, size));
    if (text.empty()) {
      // Only the end of the file gives no text.
      CHECK(position == std::max(before, size));
      out.end = position;
      return out;
    }
    CHECK(position > before);
    out.texts.push_back(text);
    out.positions.push_back(position);
    if (position >= size) return out;
  }
  CHECK(false);  // more calls than bytes: the reader does not move on
  return out;
}

void readDocument(std::istream& in, std::int64_t& position, TTextEncoding encoding, std::string& text,
                  std::int64_t chunk) {
  readNextJSONDocument(in, position, encoding, text, chunk);
}

void readValue(std::istream& in, std::int64_t& position, TTextEncoding encoding, std::string& text,
               std::int64_t chunk) {
  readNextJSONValue(in, position, encoding, text, chunk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int64_t chunk = 1 + data[0] % 64;
  const auto encoding = static_cast<TTextEncoding>(data[1] % (static_cast<int>(TTextEncoding::UTF16LE) + 1));
  const std::string file(reinterpret_cast<const char*>(data) + 2, size - 2);

  const Outcome docs = split(file, chunk, encoding, readDocument);
  CHECK(docs == split(file, 1, encoding, readDocument));
  for (std::size_t i = 0; i < docs.texts.size(); ++i) {
    const std::string& text = docs.texts[i];
    CHECK(!text.empty());
    if (encoding != TTextEncoding::UTF7) CHECK(text.front() == '{' && text.back() == '}');
    if (encoding == TTextEncoding::UTF8) {
      // UTF-8 text is the document's own bytes, brace to brace.
      CHECK(static_cast<std::int64_t>(text.size()) <= docs.positions[i]);
      CHECK(file.compare(docs.positions[i] - text.size(), text.size(), text) == 0);
    }
  }

  // One splitter over the whole file finds the same documents, and after an
  // error moves past the bad bytes, never back.
  {
    std::istringstream in(file);
    TJSONFileSplitter splitter(in, 0, encoding, chunk, 1);
    Outcome streamed;
    std::int64_t last = 0;
    for (int guard = 0; guard <= static_cast<int>(file.size()) + 1; ++guard) {
      std::string text;
      try {
        if (!splitter.next(text)) {
          streamed.end = splitter.position();
          break;
        }
      } catch (const EJSONFileError& e) {
        if (streamed.errorAt < 0) streamed.errorAt = e.position();
        const std::int64_t before = splitter.position();
        splitter.skipError();
        CHECK(splitter.position() > before || splitter.position() == static_cast<std::int64_t>(file.size()));
        CHECK(splitter.position() >= last);
        last = splitter.position();
        continue;
      }
      CHECK(splitter.position() > last);
      last = splitter.position();
      if (streamed.errorAt < 0) {
        streamed.texts.push_back(text);
        streamed.positions.push_back(splitter.position());
      }
    }
    CHECK(streamed.texts == docs.texts && streamed.positions == docs.positions);
    CHECK(streamed.errorAt == docs.errorAt);
    if (docs.end >= 0) CHECK(streamed.end == docs.end);
  }

  const Outcome values = split(file, chunk, encoding, readValue);
  CHECK(values == split(file, 1, encoding, readValue));
  return 0;
}
