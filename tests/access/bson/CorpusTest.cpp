// The published BSON corpus: every valid case of the element types the
// codec writes is read and written back; every decode-error case of every
// type is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "access/bson/BSONStream.h"
#include "access/bson/BSONTypes.h"
#include "access/bson/MongoDecoder.h"
#include "access/bson/MongoEncoder.h"
#include "support/TestPaths.h"

namespace {

std::filesystem::path corpusDir() { return rudo::test::sharedDir() / "testdata" / "bson-corpus"; }

nlohmann::json load(const std::string& file) {
  std::ifstream in(corpusDir() / file);
  return nlohmann::json::parse(in);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void fill(TBSONStream& s, const std::string& hex) {
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    s.WriteByte(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  s.SetPosition(0);
}

std::string hexOf(const TMemoryStream& s) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (int64_t i = 0; i < s.size(); ++i) {
    out += d[s.Memory()[i] >> 4];
    out += d[s.Memory()[i] & 0xF];
  }
  return out;
}

// One document from a whole buffer: trailing bytes are an error too.
IBSONObject decodeWhole(const std::string& hex) {
  TBSONStream in;
  fill(in, hex);
  IBSONObject doc = TDefaultMongoDecoder().Decode(in);
  if (in.position() != in.size()) throw EDecodeResponseSizeError("trailing bytes after the document");
  return doc;
}

std::string encode(const IBSONObject& doc) {
  TBSONStream out;
  TDefaultMongoEncoder encoder;
  encoder.SetBuffer(&out);
  encoder.Encode(doc);
  return hexOf(out);
}

// The element types the codec writes (and reads).
const std::set<std::string> kWritten = {"0x01", "0x02", "0x03", "0x04", "0x05", "0x07", "0x08",
                                        "0x09", "0x0A", "0x0B", "0x0D", "0x0E", "0x0F", "0x10",
                                        "0x11", "0x12", "0x7F", "0xFF", "0x00"};

// Valid cases the model holds in another form, so that they are written
// back differently (by design of the document model), with the reason.
// (None: a decoded double stays a double, whole or -0.0.)
const std::map<std::string, std::string> kConverted = {};

// Decode-error cases the codec reads on purpose: texts that are not valid
// UTF-8 keep their bytes (old servers hold such data) and are written back
// unchanged.
const std::set<std::string> kKeptBytes = {"code.json: invalid UTF-8", "string.json: invalid UTF-8",
                                          "symbol.json: invalid UTF-8"};

// Suites that hold element types the codec refuses (undefined, DBPointer).
const std::set<std::string> kRefusedSuites = {"multi-type-deprecated.json"};

std::vector<std::string> corpusFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(corpusDir()))
    if (entry.path().extension() == ".json") files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The corpus lies in the shared folder beside the repository; a clone
// without it skips these cases (RUDO_SHARED_DIR names another folder).
class BSONCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(corpusDir()))
      GTEST_SKIP() << "the BSON corpus is not at " << corpusDir() << " (set RUDO_SHARED_DIR)";
  }
};

TEST_F(BSONCorpusTest, ValidCasesRoundTrip) {
  int run = 0;
  for (const std::string& file : corpusFiles()) {
    nlohmann::json suite = load(file);
    if (!kWritten.count(suite.value("bson_type", "")) || kRefusedSuites.count(file)) continue;
    for (const auto& c : suite.value("valid", nlohmann::json::array())) {
      std::string label = file + ": " + c["description"].get<std::string>();
      std::string canonical = lower(c["canonical_bson"].get<std::string>());
      std::vector<std::string> inputs = {canonical};
      if (c.contains("degenerate_bson")) inputs.push_back(lower(c["degenerate_bson"].get<std::string>()));
      for (const std::string& input : inputs) {
        ++run;
        try {
          std::string written = encode(decodeWhole(input));
          if (kConverted.count(label)) {
            EXPECT_NE(written, canonical) << label << " is no longer converted";
            // The value survives the other form.
            EXPECT_EQ(decodeWhole(written)->AsJson(), decodeWhole(input)->AsJson()) << label;
          } else {
            EXPECT_EQ(written, canonical) << label;
          }
        } catch (const std::exception& e) {
          ADD_FAILURE() << label << ": " << e.what();
        }
      }
    }
  }
  EXPECT_GT(run, 100);
}

TEST_F(BSONCorpusTest, DecodeErrorsAreRefused) {
  int run = 0;
  for (const std::string& file : corpusFiles()) {
    nlohmann::json suite = load(file);
    for (const auto& c : suite.value("decodeErrors", nlohmann::json::array())) {
      ++run;
      std::string label = file + ": " + c["description"].get<std::string>();
      std::string bytes = lower(c["bson"].get<std::string>());
      if (kKeptBytes.count(label)) {
        EXPECT_EQ(encode(decodeWhole(bytes)), bytes) << label;
        continue;
      }
      EXPECT_THROW(decodeWhole(bytes), EMongoException) << label;
    }
  }
  EXPECT_GT(run, 70);
}

}  // namespace
