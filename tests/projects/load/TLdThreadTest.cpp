#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoadTestSupport.h"
#include "access/bson/DocumentConversions.h"
#include "support/ControlByteTexts.h"
#include "support/TestPaths.h"

namespace {

using load_test::entry;
using load_test::HandOver;
using load_test::LoadRun;
using load_test::runLoad;
using load_test::Target;

// A worker driven from the test's own thread, for its log hand-over.
class BareWorker : public TLdThread {
 public:
  using TLdThread::forceHandOver;
  using TLdThread::log;
};

TEST(LdThreadHandOver, BlocksOfMoreThanAThousandLinesAndForcedOnes) {
  HandOver h;
  BareWorker w;
  w.name = "Thread#1";
  w.handOver = &h;
  w.handOverMs = 3600 * 1000;  // no hand-over falls due in this test
  for (int i = 1; i <= 1000; ++i) w.log(std::string("line ").append(std::to_string(i)));
  EXPECT_TRUE(h.logBlocks.empty());  // 1000 lines are held
  EXPECT_EQ(h.calls, 0);
  w.log("line 1001");
  ASSERT_EQ(h.logBlocks.size(), 1u);
  const std::vector<std::string> lines = h.lines();
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_EQ(lines.front(), "Thread#1: line 1");
  EXPECT_EQ(lines.back(), "Thread#1: line 1001");

  // blank lines are no lines; nothing is handed over while stopped
  w.log("   ");
  w.term = true;
  for (int i = 0; i < 1500; ++i) w.log(std::string("stopped ").append(std::to_string(i)));
  EXPECT_EQ(h.logBlocks.size(), 1u);
  w.forceHandOver();  // ... until a forced hand-over brings them all
  ASSERT_EQ(h.logBlocks.size(), 2u);
  EXPECT_EQ(h.lines().size(), 2501u);
  EXPECT_EQ(h.lines().back(), "Thread#1: stopped 1499");

  // a worker without a name logs nothing
  BareWorker nameless;
  nameless.handOver = &h;
  nameless.log("x");
  nameless.forceHandOver();
  EXPECT_EQ(h.logBlocks.size(), 2u);
}

// Lines do not wait for a block of a thousand: once the last hand-over is
// handOverMs old, the next line goes with those waiting, also while the
// worker is stopped.
TEST(LdThreadHandOver, LinesGoOnceTheLastHandOverIsOldEnough) {
  HandOver h;
  BareWorker w;
  w.name = "Thread#1";
  w.handOver = &h;
  w.handOverMs = 3600 * 1000;
  w.log("held");
  EXPECT_TRUE(h.logBlocks.empty());
  w.handOverMs = 0;  // due at once
  w.log("due");
  ASSERT_EQ(h.logBlocks.size(), 1u);
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"Thread#1: held", "Thread#1: due"}));
  w.term = true;
  w.log("stopped");
  ASSERT_EQ(h.logBlocks.size(), 2u);
  EXPECT_EQ(h.lines().back(), "Thread#1: stopped");
}

class JsonFileLoad : public ::testing::Test {
 protected:
  std::string write(const std::string& content) {
    const std::string path = (dir.path() / "source.json").string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  rudo::test::TempDir dir;
  HandOver h;
  Target t;
};

// A file read short of the size the start counted (cut while the run read
// it, here counted bigger than it is) ends the entry short where the read
// stopped; a file of the counted size (or more) is read to its end.
TEST_F(JsonFileLoad, AFileReadShortOfItsCountedSizeEndsTheEntryShort) {
  const std::string content = "{\"n\":1}\r\n{\"n\":2}\r\n{\"n\":3";  // the last object is cut
  for (const std::int64_t counted : {static_cast<std::int64_t>(content.size()) + 500, std::int64_t{0}}) {
    SCOPED_TRACE(counted);
    HandOver hc;
    Target tc;
    LoadRun run{"JSON File", write(content)};
    TLoadRunLists lists;
    lists.dataSources = {{"JSON File", nlohmann::ordered_json(run.srcConn), static_cast<double>(counted)}};
    lists.mapEntries = {entry("JSON File", "one")};
    runLoad(run, lists, hc, tc);
    EXPECT_EQ(tc.stored.size(), 2u);
    EXPECT_EQ(*hc.totals.entry(0).skipped, 1);  // the cut object, in the discard file
    ASSERT_EQ(hc.discBlocks.size(), 1u);
    EXPECT_EQ(hc.discBlocks[0], "{\"n\":3");
    if (counted > 0) {
      EXPECT_TRUE(hc.totals.entry(0).lost);
      EXPECT_EQ(hc.totals.entry(0).bytesRead, static_cast<std::int64_t>(content.size()));
      EXPECT_TRUE(
          hc.has("Thread#1", std::string("Data retrieval error occurred: The source file ends at byte ")
                                     .append(std::to_string(content.size())) +
                                 std::string(" of the ").append(std::to_string(counted)) +
                                 " bytes counted at the start."))
          << ::testing::PrintToString(hc.lines());
    } else {
      EXPECT_FALSE(hc.totals.entry(0).lost);
      EXPECT_TRUE(hc.has("Thread#1", "Finished loading JSON File -> one"));
    }
  }
}

TEST_F(JsonFileLoad, BadObjectsAreSkippedOnceAndEveryEntryReadsTheWholeFile) {
  const std::string content =
      "{\"a\":1}\r\n"
      "{\"b\": }\r\n"             // does not parse
      "{\"c\":\"x\"} stray {\"d\":4}\n"
      "{\"e\":\"\xff\"}\n"        // not UTF-8
      "{}\n"                      // an empty document: skipped, the entry goes on
      "{\"f\":6}\n"
      "{\"g\": {\"h\": 1}";       // ends inside the object
  LoadRun run{"JSON File", "\"" + write(content) + "\""};
  TLoadRunLists lists;
  lists.mapEntries = {entry("", "one"), entry("", "two")};
  auto workers = runLoad(run, lists, h, t);

  std::vector<std::string> loaded;
  for (const auto& s : t.stored) loaded.push_back(s.doc->AsJson());
  const std::vector<std::string> once = {R"({"a" : 1})", R"({"c" : "x"})", R"({"d" : 4})", R"({"f" : 6})"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(loaded, twice);

  const auto lines = h.linesOf("Thread#1");
  auto count = [&](const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  };
  EXPECT_TRUE(h.has("Thread#1", "Data retrieval error occurred: Unable to parse text {\"b\": }..."));
  EXPECT_EQ(count("Data retrieval error occurred: Unexpected \"s\" at byte 28 of the JSON file"), 2);
  EXPECT_EQ(count("Data retrieval error occurred: The JSON file holds text that is not UTF-8"), 2);
  EXPECT_EQ(count("Data retrieval error occurred: The JSON file ends inside the document that begins at byte"), 2);
  EXPECT_EQ(count("Data retrieval error occurred: "), 8);
  EXPECT_EQ(count("Loaded 4 documents."), 2);
  EXPECT_EQ(count("Skipped 5 documents."), 2);
  EXPECT_TRUE(h.has("Thread#1", "Total loaded 8 documents."));
  EXPECT_TRUE(h.has("Thread#1", "Total skipped 10 documents."));
  EXPECT_TRUE(h.has("Thread#1", "Total processed 18 documents."));

  // each bad piece goes to the discard file once per entry
  std::string discarded;
  for (const auto& b : h.discBlocks) discarded += b + "\n";
  EXPECT_NE(discarded.find("{\"b\": }"), std::string::npos);
  EXPECT_NE(discarded.find("stray "), std::string::npos);
  EXPECT_NE(discarded.find("{\"e\":\"\xEF\xBF\xBD\"}"), std::string::npos);
  EXPECT_NE(discarded.find("{\"g\": {\"h\": 1}"), std::string::npos);
  // the empty document too, with its log line
  EXPECT_EQ(count("Skipped a record that gives an empty document."), 2);
  EXPECT_EQ(count("Error document/row:"), 10);
  EXPECT_NE(discarded.find("{}"), std::string::npos);
  EXPECT_EQ(workers[0]->currPos, static_cast<std::int64_t>(content.size()));

  ASSERT_TRUE(h.totals.entry(0).loaded);
  EXPECT_EQ(*h.totals.entry(0).loaded, 4);
  EXPECT_EQ(*h.totals.entry(1).skipped, 5);
  EXPECT_EQ(*h.totals.entry(1).discarded, 0);
}

// A record cut short in the middle of the file (inside a string, or after a
// comma) runs on into the records after it. It is passed over alone, with
// its position: reading goes on with the next line that opens with "{" (an
// indented "{" belongs to a record), and the records after it are loaded.
TEST_F(JsonFileLoad, ARecordCutShortIsPassedOverAloneWithItsPosition) {
  struct Case {
    const char* what;
    std::string cut;
  };
  for (const Case& c : {Case{"inside a string", "{\"n\":3,\"s\":\"ab"}, Case{"after a comma", "{\"n\":3,"}}) {
    SCOPED_TRACE(c.what);
    const std::string head = "{\"n\":1}\r\n{\"n\":2,\"o\":\r\n  {\"x\":1}}\r\n";
    const std::string content = head + c.cut + "\r\n{\"n\":4,\"s\":\"q\"}\r\n{\"n\":5}\r\n";
    HandOver hc;
    Target tc;
    LoadRun run{"JSON File", write(content)};
    TLoadRunLists lists;
    lists.mapEntries = {entry("", "one")};
    runLoad(run, lists, hc, tc);
    std::vector<std::string> loaded;
    for (const auto& s : tc.stored) loaded.push_back(s.doc->AsJson());
    EXPECT_EQ(loaded, (std::vector<std::string>{R"({"n" : 1})", R"({"n" : 2, "o" : {"x" : 1}})",
                                                R"({"n" : 4, "s" : "q"})", R"({"n" : 5})"}))
        << ::testing::PrintToString(hc.lines());
    EXPECT_EQ(*hc.totals.entry(0).skipped, 1);
    EXPECT_EQ(hc.discBlocks, std::vector<std::string>{c.cut});
    const std::string at = std::to_string(head.size()), next = std::to_string(head.size() + c.cut.size() + 2);
    bool said = false;
    for (const std::string& line : hc.linesOf("Thread#1"))
      said |= line.find("The record at byte " + at + " of the source file is broken; reading goes on with the "
                        "record at byte " + next + ".") != std::string::npos;
    EXPECT_TRUE(said) << ::testing::PrintToString(hc.lines());
    EXPECT_FALSE(hc.totals.entry(0).lost);
    EXPECT_TRUE(hc.has("Thread#1", "Finished loading  -> one")) << ::testing::PrintToString(hc.lines());
  }
}

// A file whose bytes cannot be read (the system answers the read with an
// I/O error, as /proc/self/mem does at offset 0) ends the entry at once,
// short, instead of failing the same read again and again.
TEST_F(JsonFileLoad, AFileThatCannotBeReadEndsTheEntryShort) {
  LoadRun run{"JSON File", "/proc/self/mem"};
  TLoadRunLists lists;
  lists.mapEntries = {entry("", "one")};
  runLoad(run, lists, h, t);
  EXPECT_TRUE(t.stored.empty());
  EXPECT_TRUE(h.has("Thread#1", "Data retrieval error occurred: Reading the JSON file failed at byte 0."))
      << ::testing::PrintToString(h.lines());
  EXPECT_TRUE(h.has("Thread#1", "The source cannot be read further; loading of this entry ends."));
  EXPECT_TRUE(h.has("Thread#1", "Processed 0 documents."));
  EXPECT_TRUE(h.totals.entry(0).lost);
  EXPECT_EQ(h.totals.entry(0).bytesRead, 0);
}

TEST_F(JsonFileLoad, ObjectsSpanningManyReadsKeepTheirPosition) {
  std::string content;
  for (int i = 0; i < 300; ++i)
    content += std::string("{\"n\":").append(std::to_string(i)) +
               std::string(",\"pad\":\"").append(std::string(700, 'x')) + "\"}\n";
  LoadRun run{"JSON File", write(content)};
  run.fileReadStep = 1;  // the reader still reads in blocks of its own
  TLoadRunLists lists;
  lists.mapEntries = {entry("", "one")};
  auto workers = runLoad(run, lists, h, t);
  ASSERT_EQ(t.stored.size(), 300u);
  EXPECT_EQ(t.stored[299].doc->AsJson().substr(0, 12), R"({"n" : 299, )");
  EXPECT_EQ(workers[0]->currPos, static_cast<std::int64_t>(content.size()));
}

// Records of every size, the large ones (read into documents made on first
// access) among them, load as the documents their text converts to; a
// record nested too deeply is refused as text that does not parse.
TEST_F(JsonFileLoad, RecordsLoadAsTheDocumentsTheirTextConvertsTo) {
  const std::string small = R"({"n": 1, "f": 2.5, "w": 3.0, "t": " a&quot;b ", "none": null, "a": 1, "a": "again",)"
                            R"( "sub": {"l": [1, "x", true, {"k": null}]}})";
  const std::string large = std::string(R"({"n": 2, "pad": ")").append(std::string(300 << 10, 'p')) +
                            R"(", "A": 1, "a": 2, "A": [1.0, 1.5], "sub": {"deep": {"deeper": [[], {}]}}})";
  std::string deep = "{\"d\": ";
  for (int i = 0; i < 201; ++i) deep += "[";
  deep += std::string(201, ']') + "}";
  LoadRun run{"JSON File", write(small + "\n" + large + "\n" + deep + "\n" + small)};
  TLoadRunLists lists;
  lists.mapEntries = {entry("", "one")};
  runLoad(run, lists, h, t);
  ASSERT_EQ(t.stored.size(), 3u);
  EXPECT_EQ(t.stored[0].doc->AsJson(), jsonToBson(nlohmann::ordered_json::parse(small), true)->AsJson());
  EXPECT_EQ(t.stored[1].doc->AsJson(), jsonToBson(nlohmann::ordered_json::parse(large), true)->AsJson());
  EXPECT_EQ(t.stored[2].doc->AsJson(), t.stored[0].doc->AsJson());
  EXPECT_TRUE(h.has("Thread#1", std::string("Data retrieval error occurred: Unable to parse text ").append(deep.substr(0, 300)) + "..."));
}

// A record holding a raw byte below 0x20 inside a text is no JSON at any
// size and wherever the byte falls: the load passes over it as a record
// that does not parse (to the discard file), as the MongoDB import refuses
// it (see that test); 0x20 and 0x7F load as they are.
TEST_F(JsonFileLoad, RawControlBytesInTextsAreRefusedAtEverySize) {
  std::string content;
  std::vector<std::string> refused;
  size_t taken = 0;
  for (const rudo::test::ControlByteText& c : rudo::test::controlByteTexts()) {
    if (c.inName) continue;
    content += c.text + "\n";
    if (c.refused())
      refused.push_back(c.text);
    else
      ++taken;
  }
  LoadRun run{"JSON File", write(content)};
  TLoadRunLists lists;
  lists.mapEntries = {entry("", "one")};
  runLoad(run, lists, h, t);
  ASSERT_EQ(t.stored.size(), taken);
  for (const auto& s : t.stored) {
    const std::string v = s.doc->Find("v")->GetAsString();
    EXPECT_TRUE(v == "0123456789abcdefghij k" || v == "0123456789abcdefghij\x7Fk") << v;
  }
  EXPECT_EQ(*h.totals.entry(0).skipped, static_cast<std::int64_t>(refused.size()));
  // Each refused record in the discard file as it stands in the source.
  auto lines = [](const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) out += (out.empty() ? "" : "\r\n") + text;
    return out;
  };
  EXPECT_TRUE(lines(h.discBlocks) == lines(refused));  // (too long to print)
}

// A source file that another program replaces by a named pipe while the
// load opens it: what the name holds when it is opened is what is read. The
// name holds the file and a named pipe in turn, as fast as they can be put
// there; every run ends at once, with the record loaded or with the source
// refused, and no worker waits for a writer of the pipe (where no stop would
// reach it).
TEST_F(JsonFileLoad, ASourceReplacedByANamedPipeWhileItIsOpenedIsRefusedWithoutWaiting) {
  const std::string file = write("{\"n\":1}");
  const std::string pipe = (dir.path() / "pipe").string(), opened = (dir.path() / "opened.json").string(),
                    put = (dir.path() / "put.json").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::link(file.c_str(), opened.c_str()), 0);
  std::atomic<bool> swapping{true};
  std::thread swapper([&] {
    for (bool asPipe = true; swapping; asPipe = !asPipe) {
      ::unlink(put.c_str());
      if (::link(asPipe ? pipe.c_str() : file.c_str(), put.c_str()) == 0)
        ::rename(put.c_str(), opened.c_str());
    }
  });
  int loaded = 0, refused = 0;
  bool waited = false;
  TLoadRunLists lists;
  lists.mapEntries = {entry("", "one")};
  // Two seconds of runs, and on until both outcomes were seen.
  const auto start = std::chrono::steady_clock::now();
  for (const auto took = [&start] { return std::chrono::steady_clock::now() - start; };
       took() < std::chrono::seconds(2) ||
       ((loaded == 0 || refused == 0) && took() < std::chrono::seconds(30));) {
    auto handOver = std::make_shared<HandOver>();
    auto target = std::make_shared<Target>();
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> ended = ran->get_future();
    std::thread([ran, handOver, target, &lists, opened] {
      runLoad(LoadRun{"JSON File", opened}, lists, *handOver, *target);
      ran->set_value();
    }).detach();
    if (ended.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      waited = true;
      // The pipe stays under its own name: a writer that comes and goes
      // lets the waiting worker go on.
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ended.wait();
      break;
    }
    if (target->stored.size() == 1) {
      ++loaded;
    } else {
      EXPECT_TRUE(
          handOver->has("Thread#1", "Initialization error: Unable to find source JSON file " + opened))
          << ::testing::PrintToString(handOver->lines());
      EXPECT_TRUE(target->stored.empty());
      ++refused;
    }
  }
  swapping = false;
  swapper.join();
  EXPECT_FALSE(waited) << "a worker waited for a writer of the named pipe after " << loaded + refused
                       << " runs";
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(JsonFileLoad, InitializationFailureEndsTheWorkerAtOnce) {
  const std::string missing = (dir.path() / "missing.json").string();
  LoadRun run{"JSON File", missing};
  TLoadRunLists lists;
  lists.mapEntries = {entry("", "one")};
  runLoad(run, lists, h, t);
  const auto lines = h.linesOf("Thread#1");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("Load operation started at ", 0), 0u);
  EXPECT_EQ(lines[1], "Initializing source and target database connections.");
  EXPECT_EQ(lines[2], "Initialization error: Unable to find source JSON file " + missing);
  EXPECT_FALSE(h.totals.entry(0).loaded);
}

// Files of this process that are open, by path.
std::vector<std::string> openFiles() {
  std::vector<std::string> out;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(fd.path(), ec);
    if (!ec) out.push_back(target.string());
  }
  return out;
}

TEST_F(JsonFileLoad, AnInitializationFailureClosesWhatWasOpened) {
  const std::string path = write("{\"n\":1}");
  LoadRun run{"JSON File", path, "Oracle", R"({"dbtype":"Oracle","user":"scott","password":"x","database":"ORCL"})"};
  TLoadRunLists lists;
  lists.mapEntries = {entry("", "one")};
  auto workers = runLoad(run, lists, h, t);
  EXPECT_TRUE(h.has("Thread#1", "Initialization error: Unable to connect to target Oracle."));
  EXPECT_FALSE(h.has("Thread#1", "Stopped."));
  const auto open = openFiles();
  EXPECT_EQ(std::count(open.begin(), open.end(), std::filesystem::canonical(path).string()), 0);
}

TEST_F(JsonFileLoad, AStopMidEntryEndsWithTheEntrysTotals) {
  std::string content;
  for (int i = 0; i < 20; ++i) content += std::string("{\"n\":").append(std::to_string(i)) + "}\n";
  LoadRun run{"JSON File", write(content)};
  TLoadRunLists lists;
  lists.mapEntries = {entry("", "one"), entry("", "two")};
  t.behaviour = [](TLdThread& w, const IBSONObject& doc) {
    if (doc->GetItem(0)->Value().asInt64() == 4) w.term = true;  // the stop command
    return doc->GetItem(0)->Value().asInt64() == 1 ? 0 : 1;       // nothing to store for n = 1
  };
  runLoad(run, lists, h, t);
  EXPECT_EQ(t.stored.size(), 5u);
  const auto lines = h.linesOf("Thread#1");
  EXPECT_TRUE(h.has("Thread#1", "Cancelled loading  -> one"));
  EXPECT_TRUE(h.has("Thread#1", "Loaded 4 documents."));
  EXPECT_TRUE(h.has("Thread#1", "Skipped 1 documents."));
  EXPECT_TRUE(h.has("Thread#1", "Processed 5 documents."));
  EXPECT_FALSE(h.has("Thread#1", "Loading  -> two"));
  EXPECT_TRUE(h.has("Thread#1", "Total loaded 4 documents."));
  EXPECT_TRUE(h.has("Thread#1", "Stopped."));
  EXPECT_EQ(*h.totals.entry(0).loaded, 4);
  EXPECT_EQ(*h.totals.entry(0).skipped, 1);
  EXPECT_FALSE(h.totals.entry(1).loaded);
  bool cancelledAt = false;
  for (const auto& l : lines) cancelledAt |= l.rfind("Load operation cancelled at ", 0) == 0;
  EXPECT_TRUE(cancelledAt);
}

TEST_F(JsonFileLoad, WriterErrorsAreDiscardedAndAFailedFileWriteEndsTheEntryShort) {
  LoadRun run{"JSON File", write("{\"n\":1}{\"n\":2}{\"n\":3}")};
  TLoadRunLists lists;
  lists.mapEntries = {entry("", "one"), entry("", "two")};
  t.behaviour = [](TLdThread&, const IBSONObject& doc) -> int {
    if (doc->GetItem(0)->Value().asInt64() == 2) throw std::runtime_error("duplicate key");
    return 1;
  };
  runLoad(run, lists, h, t);
  EXPECT_TRUE(h.has("Thread#1", "Load error: duplicate key"));
  EXPECT_TRUE(h.has("Thread#1", "Discarded 1 documents."));
  ASSERT_EQ(h.discBlocks.size(), 2u);
  EXPECT_EQ(h.discBlocks[0], "{\r\n  \"n\":2\r\n}");
  EXPECT_EQ(*h.totals.entry(1).discarded, 1);

  // A failed write of the log or the discard file ends the entry short and
  // the worker's run; the entry keeps its counts, the other file is written
  // all the same, and lines of a failed log write come with the next one.
  struct Case {
    int failLog, failDisc;  // the write that fails (0: none)
    std::size_t stored;     // records handed to the target before the entry ended
    const char* error;
  };
  for (const Case c : {Case{2, 0, 0, "I/O error 5 writing the log file"},
                       Case{3, 0, 3, "I/O error 5 writing the log file"},
                       Case{0, 1, 3, "I/O error 28 writing the discard file"}}) {
    SCOPED_TRACE(c.error + std::to_string(c.failLog));
    HandOver failing;
    failing.failLogWrite = c.failLog;
    failing.failDiscWrite = c.failDisc;
    Target t2;
    t2.behaviour = t.behaviour;
    runLoad(run, lists, failing, t2);
    EXPECT_EQ(t2.stored.size(), c.stored);
    const auto lines = failing.linesOf("Thread#1");
    auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    ASSERT_LT(at("Loading  -> one"), static_cast<long>(lines.size())) << ::testing::PrintToString(lines);
    if (c.stored == 0) {
      EXPECT_EQ(at(c.error), at("Loading  -> one") + 1);
      EXPECT_EQ(at("The log or discard file cannot be written; loading of this entry ends."), at(c.error) + 1);
    } else {
      // The failure came with the entry's last lines: its discarded record
      // reached the discard file (a failed write is tried again with the
      // next lines).
      EXPECT_TRUE(failing.has("Thread#1", "Loaded 2 documents."));
      ASSERT_EQ(failing.discBlocks.size(), 1u);
      EXPECT_EQ(failing.discBlocks[0], "{\r\n  \"n\":2\r\n}");
      EXPECT_EQ(*failing.totals.entry(0).loaded, 2);
      EXPECT_EQ(*failing.totals.entry(0).discarded, 1);
    }
    EXPECT_TRUE(failing.totals.entry(0).lost);
    EXPECT_TRUE(failing.totals.entry(1).unfinished);
    EXPECT_LT(at("Stopped."), static_cast<long>(lines.size()));
    EXPECT_FALSE(failing.has("Thread#1", "Loading  -> two"));
  }
}

}  // namespace
