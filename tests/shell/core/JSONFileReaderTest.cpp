/*
 * Checks how JSON documents are cut out of a stream piece by piece, with the caller's position
 * moving from one document to the next. The strict reader accepts only objects with blanks between
 * them and throws on anything else, the lenient one passes over other text and also takes lists,
 * and the splitter can go on after a fault. Nearly all tests repeat the same content with several
 * chunk sizes, since the result must not depend on where a chunk ends. Positions count bytes of
 * the file, not characters of the decoded text.
 */
#include "shell/core/JSONFileReader.h"

#include <gtest/gtest.h>

#include <QString>

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "support/TestPaths.h"

namespace {

// Every document of a file as the callers read it: until empty text or an
// error.
struct Split {
  std::vector<std::string> docs;
  std::vector<std::int64_t> ends;  // the position after each document
  // Set only when a call gave empty text, so it stays -1 after an error.
  std::int64_t finalPosition = -1;
  std::optional<std::int64_t> errorAt;
  std::string error;
  std::int64_t positionAfterError = -1;
};

// Reads on from position 0, each call starting where the one before stopped. An exception ends the
// reading but keeps the documents found before it, so a test can check both.
Split splitAll(const std::string& content, std::int64_t chunk, TTextEncoding encoding = TTextEncoding::UTF8) {
  Split r;
  std::istringstream in(content);
  std::int64_t position = 0;
  // Bounds the loop, so a reader that stops advancing fails the test instead of hanging it.
  for (int guard = 0; guard < 100; ++guard) {
    std::string text;
    try {
      readNextJSONDocument(in, position, encoding, text, chunk);
    } catch (const EJSONFileError& e) {
      r.errorAt = e.position();
      r.error = e.what();
      r.positionAfterError = position;
      return r;
    }
    // Empty text is the sign that only blanks were left; the position has then moved over them to
    // the end.
    if (text.empty()) {
      r.finalPosition = position;
      return r;
    }
    r.docs.push_back(text);
    r.ends.push_back(position);
  }
  ADD_FAILURE() << "the reader did not stop";
  return r;
}

struct DocCase {
  const char* name;
  std::string content;
  std::vector<std::string> docs;
  std::int64_t errorAt = -1;  // -1: the file is read to its end
  const char* errorText = "";
};

// Error positions are byte offsets from the start of the file. In "truncated" the first document
// fills bytes 0 to 6 and the line break is byte 7, so the open document begins at 8. In "not_utf8"
// the second document begins at 7 and its bad byte is the tenth, at 16. For an object without an
// end the error names its beginning, for a bad byte the byte itself.
const std::vector<DocCase> kDocCases = {
    {"two_lines", "{\"a\": 1}\r\n{\"b\": 2}\r\n", {"{\"a\": 1}", "{\"b\": 2}"}},
    {"several_on_one_line", "{\"a\":1}{\"b\":2}  {\"c\":{\"d\":3}}", {"{\"a\":1}", "{\"b\":2}", "{\"c\":{\"d\":3}}"}},
    {"one_over_many_lines", "\n\n{\n    \"a\": {\n        \"b\": [\n            1,\n            2\n        ]\n    }\n}\n",
     {"{\n    \"a\": {\n        \"b\": [\n            1,\n            2\n        ]\n    }\n}"}},
    {"braces_in_strings", "{\"a\":\"}{\",\"b\":\"{{\"}\n{\"c\":\"}\"}", {"{\"a\":\"}{\",\"b\":\"{{\"}", "{\"c\":\"}\"}"}},
    {"escaped_quotes", R"({"a":"say \"}\" now","b":"\\"}{"c":"\\\"{"})",
     {R"({"a":"say \"}\" now","b":"\\"})", R"({"c":"\\\"{"})"}},
    {"non_ascii_text", "{\"name\":\"Zoë Łódź 東京 🚀\"}\n", {"{\"name\":\"Zoë Łódź 東京 🚀\"}"}},
    {"byte_order_mark", "\xEF\xBB\xBF{\"a\":1}\n", {"{\"a\":1}"}},
    {"empty_file", "", {}},
    {"blanks_only", " \r\n\t \n", {}},
    {"truncated", "{\"a\":1}\n{\"b\":{\"c\":2}\n", {"{\"a\":1}"}, 8, "ends inside the document that begins at byte 8"},
    {"truncated_in_string", "{\"a\":1}{\"b\":\"}}}", {"{\"a\":1}"}, 7, "ends inside"},
    {"text_between", "{\"a\":1}\nhello {\"b\":2}", {"{\"a\":1}"}, 8, "Unexpected \"h\" at byte 8"},
    {"comma_between", "{\"a\":1},\n{\"b\":2}", {"{\"a\":1}"}, 7, "Unexpected \",\" at byte 7"},
    {"top_level_list", "[{\"a\":1},{\"b\":2}]", {}, 0, "Unexpected \"[\" at byte 0"},
    {"closing_brace_first", "}{\"a\":1}", {}, 0, "Unexpected \"}\""},
    {"not_utf8", "{\"a\":1}{\"b\":\"caf\xE9\"}", {"{\"a\":1}"}, 16, "not UTF-8 at byte 16"},
};

class ReadNextJSONDocument : public testing::TestWithParam<DocCase> {};

// A chunk of 1 puts a chunk boundary inside every escape, multi-byte character and byte order
// mark, while 1000000 takes each content in one read. Both must give the same documents, positions
// and errors.
TEST_P(ReadNextJSONDocument, SplitsAtEveryChunkSize) {
  const DocCase& c = GetParam();
  for (std::int64_t chunk : {1, 2, 3, 7, 64, 1000000}) {
    SCOPED_TRACE(std::string("chunk ").append(std::to_string(chunk)));
    const Split r = splitAll(c.content, chunk);
    EXPECT_EQ(r.docs, c.docs);
    // Each position is the byte after the document's closing brace.
    for (std::size_t i = 0; i < r.docs.size() && i < r.ends.size(); ++i) {
      const std::size_t size = r.docs[i].size();
      ASSERT_GE(r.ends[i], static_cast<std::int64_t>(size));
      // UTF-8 documents come back byte for byte, so the text can be compared with the bytes of the
      // content that end at the position.
      EXPECT_EQ(c.content.substr(r.ends[i] - size, size), r.docs[i]);
    }
    if (c.errorAt < 0) {
      EXPECT_FALSE(r.errorAt.has_value()) << r.error;
      EXPECT_EQ(r.finalPosition, static_cast<std::int64_t>(c.content.size()));
    } else {
      ASSERT_TRUE(r.errorAt.has_value());
      EXPECT_EQ(*r.errorAt, c.errorAt);
      EXPECT_NE(r.error.find(c.errorText), std::string::npos) << r.error;
      // The failing call leaves the position where the previous one ended.
      EXPECT_EQ(r.positionAfterError, r.ends.empty() ? 0 : r.ends.back());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadNextJSONDocument, testing::ValuesIn(kDocCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadNextJSONDocumentTest, DocumentLargerThanManyChunks) {
  std::string big = "{\"items\":[";
  // Each item holds a "}" inside a string, so a scan that lost its string state at a chunk
  // boundary would end the document too early.
  for (int i = 0; i < 5000; ++i) big.append(i ? "," : "").append("{\"n\":").append(std::to_string(i)).append(",\"s\":\"}\"}");
  big += "]}";
  ASSERT_GT(big.size(), 90000u);
  for (std::int64_t chunk : {4096, 1000000}) {
    const Split r = splitAll("  " + big + "\n{\"next\":true}", chunk);
    ASSERT_EQ(r.docs.size(), 2u);
    EXPECT_EQ(r.docs[0], big);
    // The 2 stands for the blanks put before the document, which the position counts but the text
    // leaves out.
    EXPECT_EQ(r.ends[0], static_cast<std::int64_t>(2 + big.size()));
    EXPECT_EQ(r.docs[1], "{\"next\":true}");
  }
}

// UTF-16 is scanned in two-byte units: U+7B7D holds the bytes of "}" and "{"
// but is no brace.
TEST(ReadNextJSONDocumentTest, UTF16UnitsAreScannedWhole) {
  // The two characters hold the bytes 7B 7D and 7D 7B, so a scan by single bytes would meet both
  // braces in either byte order.
  const QString docs = QString::fromUtf8("{\"k\":\"\u7B7D\u7D7B\"}\n{\"e\":\"é\"}");
  for (TTextEncoding encoding : {TTextEncoding::UTF16LE, TTextEncoding::UTF16BE}) {
    const bool le = encoding == TTextEncoding::UTF16LE;
    std::string bytes = le ? "\xFF\xFE" : "\xFE\xFF";
    for (QChar ch : docs) {
      const char lo = static_cast<char>(ch.unicode() & 0xFF), hi = static_cast<char>(ch.unicode() >> 8);
      bytes += le ? std::string{lo, hi} : std::string{hi, lo};
    }
    // Chunks of 1 and 3 bytes end in the middle of a two-byte unit, so the reader must join the
    // halves.
    for (std::int64_t chunk : {1, 3, 1000}) {
      const Split r = splitAll(bytes, chunk, encoding);
      ASSERT_FALSE(r.errorAt.has_value()) << r.error;
      ASSERT_EQ(r.docs.size(), 2u);
      EXPECT_EQ(r.docs[0], "{\"k\":\"\u7B7D\u7D7B\"}");
      EXPECT_EQ(r.docs[1], "{\"e\":\"é\"}");
      // The byte order mark takes 2 bytes and the document has 10 units of 2 bytes each, which
      // puts its end at 22.
      EXPECT_EQ(r.ends[0], 2 + 2 * 10);
    }
    // A last byte that is half a unit is no character.
    const Split odd = splitAll(bytes + " ", 5, encoding);
    EXPECT_EQ(odd.docs.size(), 2u);
    EXPECT_TRUE(odd.errorAt.has_value());
  }
}

// The named encoding decodes the document's bytes.
TEST(ReadNextJSONDocumentTest, EightBitText) {
  // The byte E9 is an error as UTF-8, as in the "not_utf8" case above, but a letter in the
  // eight-bit encoding. The document is still returned as UTF-8.
  const Split r = splitAll("{\"a\":\"caf\xE9\"}\n", 4, TTextEncoding::EightBit);
  ASSERT_FALSE(r.errorAt.has_value()) << r.error;
  EXPECT_EQ(r.docs, std::vector<std::string>{"{\"a\":\"café\"}"});
}

// Positions are 64-bit: a document beyond 3 GiB of a (sparse) file is found
// and the position after it is exact.
TEST(ReadNextJSONDocumentTest, PositionsBeyondFourGiB) {
  rudo::test::TempDir dir;
  const std::string path = (dir.path() / "big.json").string();
  // This is 4294967303; cut to 32 bits it would become 7, so a narrowed position could not find
  // the document.
  const std::int64_t at = (std::int64_t(1) << 32) + 7;
  const std::string doc = "{\"far\":\"away\"}";
  {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Writing at an offset beyond the end of an empty file leaves a hole that reads as zero bytes
    // and needs hardly any disk space.
    ASSERT_EQ(::pwrite(fd, doc.data(), doc.size(), at), static_cast<ssize_t>(doc.size()));
    ::close(fd);
  }
  std::ifstream in(path, std::ios::binary);
  std::int64_t position = at - 3;  // the zero bytes before it are blank
  std::string text;
  readNextJSONDocument(in, position, TTextEncoding::UTF8, text, 1000000);
  EXPECT_EQ(text, doc);
  EXPECT_EQ(position, at + static_cast<std::int64_t>(doc.size()));
  readNextJSONDocument(in, position, TTextEncoding::UTF8, text, 1000000);
  EXPECT_EQ(text, "");
  EXPECT_EQ(position, at + static_cast<std::int64_t>(doc.size()));
}

TEST(ReadNextJSONDocumentTest, PositionPastTheEndAndBadArguments) {
  std::istringstream in("{\"a\":1}");
  std::int64_t position = 100;
  // The old text shows that the call clears it when there is nothing to read. A position past the
  // end is no error and stays as it is.
  std::string text = "old";
  readNextJSONDocument(in, position, TTextEncoding::UTF8, text, 10);
  EXPECT_EQ(text, "");
  EXPECT_EQ(position, 100);
  position = -1;
  EXPECT_THROW(readNextJSONDocument(in, position, TTextEncoding::UTF8, text, 10), std::invalid_argument);
  position = 0;
  EXPECT_THROW(readNextJSONDocument(in, position, TTextEncoding::UTF8, text, 0), std::invalid_argument);
  // The stream is usable after a read to its end.
  readNextJSONDocument(in, position, TTextEncoding::UTF8, text, 10);
  EXPECT_EQ(text, "{\"a\":1}");
}

struct ValueCase {
  const char* name;
  std::string content;
  std::vector<std::string> values;  // up to the first empty text
};

// Text outside a value is passed over, but brackets are only counted, not understood: "[thread1]"
// in an error line comes back as a value. Quoted text before a value is kept from its opening
// quote on, without the closing one, and its braces do not count. A value that the end of the file
// cuts off is returned as far as it goes, without an error.
const std::vector<ValueCase> kValueCases = {
    {"list_at_first_byte", "[{\"a\":1},{\"b\":[2]}]\n", {"[{\"a\":1},{\"b\":[2]}]"}},
    {"line_then_object", "switched to db test\n{ \"_id\" : 1 }\n", {"{ \"_id\" : 1 }"}},
    {"objects_and_lists", "{\"a\":[1]}\n[3, {\"x\":\"]\"}]\n", {"{\"a\":[1]}", "[3, {\"x\":\"]\"}]"}},
    {"shell_error_line", "2016-01-01T00:00:00 E QUERY    [thread1] SyntaxError: missing ;\n",
     {"[thread1]"}},
    {"quoted_text_before", "note \"a {b}\" then {\"c\":\"\\\"}\"}", {"\"a {b}{\"c\":\"\\\"}\"}"}},
    {"truncated", "{\"a\":[1,2", {"{\"a\":[1,2"}},
    {"nothing", "  \n", {}},
};

class ReadNextJSONValue : public testing::TestWithParam<ValueCase> {};

TEST_P(ReadNextJSONValue, SplitsAtEveryChunkSize) {
  const ValueCase& c = GetParam();
  for (std::int64_t chunk : {1, 2, 5, 1000000}) {
    SCOPED_TRACE(std::string("chunk ").append(std::to_string(chunk)));
    std::istringstream in(c.content);
    std::int64_t position = 0;
    std::vector<std::string> values;
    for (int guard = 0; guard < 10; ++guard) {
      std::string text;
      readNextJSONValue(in, position, TTextEncoding::UTF8, text, chunk);
      if (text.empty()) break;
      values.push_back(text);
      // A value that reaches the last byte leaves nothing to ask for.
      if (position >= static_cast<std::int64_t>(c.content.size())) break;
    }
    EXPECT_EQ(values, c.values);
    // Text after the last value is passed over as well, so the position ends up at the end of the
    // content.
    EXPECT_EQ(position, static_cast<std::int64_t>(c.content.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadNextJSONValue, testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadNextJSONValueTest, PositionAfterTheValueAndLossyUTF8) {
  const std::string content = "{\"a\":\"\xFF\"} tail";
  std::istringstream in(content);
  std::int64_t position = 0;
  std::string text;
  readNextJSONValue(in, position, TTextEncoding::UTF8, text, 3);
  EXPECT_EQ(text, "{\"a\":\"\xEF\xBF\xBD\"}");
  // The value takes 9 bytes in the file. The returned text has 11, because the one bad byte became
  // the three-byte replacement character, so its length must not be used to work out the position.
  EXPECT_EQ(position, 9);
}


// Passing over a fault says whether the bytes passed over are an object
// whose end was never found (they run to the end of the file) or a piece
// whose end is known: stray text, or a whole object that is not UTF-8 even
// when a line of it opens with "{".
TEST(JSONFileSplitterTest, PassingOverAFaultSaysWhetherItsEndWasFound) {
  struct Case {
    const char* what;
    std::string content, skipped;
    bool unended;
  };
  // In the second case the line that opens with "{" lies inside a string, so it must not be taken
  // for a new object. In the third, the unclosed string ends at the next quote, before b. The
  // quote after b opens another string, which swallows the last "}", so no end is found.
  for (const Case& c : {Case{"stray text", "{\"a\":1} x {\"b\":2}", "x ", false},
                        Case{"an object not UTF-8", "{\"a\":1}\n{\"s\":\"\xFF\n{k}\"}\n{\"b\":2}",
                             "{\"s\":\"\xEF\xBF\xBD\n{k}\"}", false},
                        Case{"an object that does not end", "{\"a\":1}\n{\"s\":\"x\n{\"b\":2}\n", "", true}}) {
    SCOPED_TRACE(c.what);
    for (const std::int64_t chunk : {std::int64_t{1}, std::int64_t{4}, std::int64_t{4096}}) {
      SCOPED_TRACE(chunk);
      std::istringstream in(c.content);
      TJSONFileSplitter splitter(in, 0, TTextEncoding::UTF8, chunk, chunk);
      std::string text;
      ASSERT_TRUE(splitter.next(text));
      EXPECT_FALSE(splitter.skippedUnended());
      // The order matters: next reports the fault by throwing, and only then does skipError pass
      // over it and give back its text.
      EXPECT_THROW(splitter.next(text), EJSONFileError);
      // Taken before skipError moves on, this is the byte where the fault begins.
      const std::int64_t at = splitter.position();
      const std::string skipped = splitter.skipError();
      EXPECT_EQ(splitter.skippedUnended(), c.unended);
      if (c.unended) {
        EXPECT_EQ(skipped, c.content.substr(static_cast<std::size_t>(at)));
        // The skipped text ran to the end of the file, so there is no further document.
        EXPECT_FALSE(splitter.next(text));
      } else {
        EXPECT_EQ(skipped, c.skipped);
        ASSERT_TRUE(splitter.next(text));
        EXPECT_EQ(text, "{\"b\":2}");
      }
    }
  }
}

}  // namespace
