/*
 * Checks small helpers for files, file types, progress and JSON text, mostly by running a table of
 * inputs with their expected results. The file tests work on real files, folders, links and pipes
 * in a temporary folder of their own. The longest one swaps a file between its check and its read,
 * and reads on a second thread so that a blocked open shows up as a failure.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "access/bson/BSONObject.h"
#include "shell/core/CommandLine.h"
#include "shell/core/DataFolder.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/FileTypes.h"
#include "shell/core/JSONText.h"
#include "shell/core/ProgressPercent.h"
#include "shell/core/ValuePanelData.h"
#include "support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p, const std::string& content = "x") { std::ofstream(p) << content; }

TEST(ClearDataFolderTest, DeletesTheFilesOfTheDataSubFolderOnly) {
  rudo::test::TempDir dir;
  const fs::path root = dir.path() / "Rudo";
  const fs::path data = root / "data";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(data / "sub");
  fs::create_directories(outside);
  touch(root / "keep.txt");
  touch(data / "sub" / "keep.js");
  touch(outside / "keep.dat");
  // A link to a folder counts as a folder: what it points to stays.
  fs::create_directory_symlink(outside, data / "link");
  // Both ways of naming the folder: the data folder with "data", or alone.
  for (const std::string& arg : {root.string() + "/data", root.string() + "/"}) {
    // The files are made anew in each round, because the call before has deleted them. They
    // include a name without an extension and a hidden one, so the deletion cannot depend on a
    // name pattern.
    touch(data / "run1.js");
    touch(data / "noextension");
    touch(data / ".hidden");
    touch(data / "data7.jpg");
    clearDataFolder(arg);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(data)) left.push_back(e.path().filename().string());
    // directory_iterator gives the entries in no set order, so the names are sorted before they
    // are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"link", "sub"})) << arg;
  }
  EXPECT_TRUE(fs::exists(root / "keep.txt"));
  EXPECT_TRUE(fs::exists(data / "sub" / "keep.js"));
  EXPECT_TRUE(fs::exists(outside / "keep.dat"));
}

TEST(FileSizeOfTest, SizeOrZero) {
  rudo::test::TempDir dir;
  touch(dir.path() / "f.json", std::string(1234, 'a'));
  EXPECT_EQ(fileSizeOf((dir.path() / "f.json").string()), 1234);
  EXPECT_EQ(fileSizeOf((dir.path() / "missing.json").string()), 0);
  // A folder gives 0 like a missing file, not an error or the size of its entry.
  EXPECT_EQ(fileSizeOf(dir.path().string()), 0);
}

TEST(FileTypesTest, OneSortedEntryPerExtension) {
  const std::vector<std::string> entries = fileTypeEntries();
  ASSERT_GT(entries.size(), 50u);
  auto extension = [](const std::string& e) { return e.substr(0, e.find(" (")); };
  // The comparison is strict, so it rules out duplicate extensions as well as a wrong order.
  for (std::size_t i = 1; i < entries.size(); ++i)
    EXPECT_LT(extension(entries[i - 1]), extension(entries[i])) << entries[i];
  for (const std::string& e : entries) {
    EXPECT_NE(e[0], '.') << e;
    const std::string ext = extension(e);
    EXPECT_TRUE(std::none_of(ext.begin(), ext.end(), [](char c) { return c >= 'a' && c <= 'z'; })) << e;
  }
  const auto png = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return extension(e) == "PNG"; });
  ASSERT_NE(png, entries.end());
  // "PNG (" and ")" alone make 6 characters, so a longer entry has some description between the
  // brackets.
  EXPECT_GT(png->size(), 6u);
  EXPECT_EQ(png->back(), ')');
}

TEST(ProgressPercentTest, TruncatedAndBounded) {
  // The percentage is cut, not rounded (2 of 3 gives 66), held at 100 when more is done than
  // expected, and 0 when the expected count is not positive or the done count is negative. For
  // 2^62 - 1 of 2^62 it must be 99: multiplying by 100 first would overflow 64 bits, and dividing
  // as doubles would give exactly 1.
  const struct {
    std::int64_t done, expected;
    int percent;
  } cases[] = {{0, 10, 0},   {2, 3, 66},   {10, 10, 100}, {12, 10, 100}, {5, 0, 0},
               {5, -1, 0},   {-3, 10, 0},  {(std::int64_t(1) << 62) - 1, std::int64_t(1) << 62, 99},
               {3000000000LL, 6000000000LL, 50}};
  for (const auto& c : cases) EXPECT_EQ(progressPercent(c.done, c.expected), c.percent) << c.done << "/" << c.expected;
}

// Without parsing, an opening and a closing bracket of the same kind are enough in either order,
// so "}{" passes. With parsing, the text must be valid JSON and an object or a list, so a quoted
// "{}" fails.
TEST(IsJSONTextTest, WithAndWithoutParsing) {
  const struct {
    const char* text;
    bool withoutParsing;
    bool withParsing;
  } cases[] = {
      {"{\"a\":1}", true, true},  {"}{", true, false},       {"[1, 2]", true, true},    {"[", false, false},
      {"] [", true, false},       {"  ", false, false},      {"", false, false},        {"42", false, false},
      {"\"{}\"", true, false},    {"{\"a\":}", true, false}, {" [ {} ] ", true, true},
  };
  for (const auto& c : cases) {
    // Starts with a value, so the checks below show that a call which parses nothing clears it.
    std::optional<nlohmann::ordered_json> parsed = nlohmann::ordered_json(1);
    EXPECT_EQ(isJSONText(c.text, parsed, false), c.withoutParsing) << c.text;
    EXPECT_FALSE(parsed.has_value());
    EXPECT_EQ(isJSONText(c.text, parsed, true), c.withParsing) << c.text;
    EXPECT_EQ(parsed.has_value(), c.withParsing) << c.text;
  }
  std::optional<nlohmann::ordered_json> parsed;
  ASSERT_TRUE(isJSONText("{\"z\":1,\"a\":[true]}", parsed, true));
  EXPECT_EQ(parsed->dump(), "{\"z\":1,\"a\":[true]}");
  // Values that are not text, among them a document.
  for (const Variant& v : {Variant::Null(), Variant(), Variant(42), Variant(2.5), Variant(TBSONObject::Create())}) {
    EXPECT_FALSE(isJSONText(v, parsed, false));
    EXPECT_FALSE(isJSONText(v, parsed, true));
  }
}

// A file the user chose (its check passed: a regular file) and that is
// replaced before it is read: what is opened decides. A named pipe put in
// its place is refused at once instead of holding the reader until some
// writer comes; a folder is refused instead of read as an empty file. Every
// reader: the one the viewer's Open and the value panel's Load use, the one
// of the data folder's files, and the stream the imports read.
TEST(ReadRegularFileTest, AFileReplacedAfterItsCheckIsReadAsWhatIsOpened) {
  rudo::test::TempDir dir;
  const std::string path = (dir.path() / "chosen.json").string();
  const struct {
    const char* name;
    std::function<void()> replace;
    std::string refusal;
  } cases[] = {
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "it is a named pipe, not a file."},
      {"a folder", [&] { fs::create_directory(path); }, "it is a folder, not a file."},
      {"a regular file again", [&] { touch(path, "{\"b\":2}"); }, ""},
  };
  for (const auto& c : cases) {
    for (const char* reader : {"as text", "as bytes", "as a stream"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + reader);
      const bool asBytes = std::string(reader) == "as bytes";
      touch(path, "{\"a\":1}");
      ASSERT_EQ(fileOpenRefusal(path), "");
      // The name must be free before mkfifo or create_directory can take it.
      fs::remove(path);
      c.replace();
      auto reading = std::async(std::launch::async, [&path, asBytes, reader] {
        std::string text;
        if (std::string(reader) == "as a stream") {
          std::ifstream in;
          std::string why = openRegularFile(path, in);
          if (why.empty()) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
          return std::make_pair(why, text);
        }
        // make_pair takes text by reference and copies it only after both arguments are evaluated,
        // so the pair holds what the reader filled in.
        if (!asBytes) return std::make_pair(readRegularFile(path, text), text);
        // Starts non-empty, so the empty content expected below shows that a refused read clears
        // the buffer.
        TBytes bytes{'x'};
        const bool read = readBytesFromFile(path, bytes);
        return std::make_pair(std::string(read ? "" : "refused"), std::string(bytes.begin(), bytes.end()));
      });
      if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the read waits for a writer of the named pipe";
        // Lets the waiting open end, so that the test does.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        // A negative descriptor means that no reader had the pipe open. O_NONBLOCK makes that open
        // fail at once instead of waiting in its turn.
        if (writer >= 0) ::close(writer);
      }
      const auto [refusal, content] = reading.get();
      if (c.refusal.empty()) {
        EXPECT_EQ(refusal, "");
        EXPECT_EQ(content, "{\"b\":2}");
      } else {
        // readBytesFromFile returns only true or false, so there is no reason to compare for it.
        EXPECT_EQ(refusal, asBytes ? "refused" : c.refusal);
        EXPECT_EQ(content, "");
      }
      fs::remove(path);
    }
  }
}

}  // namespace
