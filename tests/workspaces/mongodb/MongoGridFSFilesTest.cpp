// GridFS files through the MongoDB window's GridFS page as the user works
// with them: files at the chunk edges, of several MB, of every byte value and
// with odd names uploaded with "Load file", saved back with "Save file",
// opened, deleted; what the server's files and chunks collections hold is
// read back through a client of the test's own. Then the same paths with a
// server that is gone, answers late or is cancelled while it is waited for,
// and a full disk.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDoubleSpinBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "MongoWindowFixture.h"
#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONObjectId.h"
#include "platform/net/AnswerTimeout.h"
#include "shell/core/DataFolder.h"
#include "support/StoppedExport.h"
#include "support/TcpProxy.h"
#include "workspaces/ServerWaitCheck.h"
#include "workspaces/mongodb/TMongoGridFSPage.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kChunk = 261120;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string md5Hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

class MongoGridFSFiles : public MongoWindowTest {
 protected:
  void TearDown() override {
    setAnswerTimeoutMs(before);
    MongoWindowTest::TearDown();
  }
  // The page of a window on the server at `port`, its upload choosing `file`.
  TMongoGridFSPage* openChoosing(int port, const fs::path& file) {
    TMongoGridFSPage* page = openPage(port);
    if (page) page->chooseUploadFiles = [file] { return QStringList{QString::fromStdString(file.string())}; };
    return page;
  }
  // Clicks the page's button as the user does, with the proxy's fault
  // armed; with cancel, presses Cancel in the wait's progress window, which
  // shows `status` (empty: the command's own progress window, any status).
  // The proxy passes everything again afterwards.
  // The wait is taken for the one under test once the proxy has held an
  // answer, or, with `sent`, once a request holding it has gone out.
  void clickUnderFault(QAbstractButton* button, bool cancel, rudo::test::TcpProxy& proxy,
                       const QString& status = "Waiting for the MongoDB server...",
                       const std::string& sent = "") {
    answer = true;
    std::optional<rudo::test::ServerWaitCheck> wait;
    if (cancel) {
      wait.emplace(status);
      if (sent.empty())
        wait->ready = rudo::test::answerHeld(proxy);
      else
        wait->ready = [&proxy, sent] { return proxy.requests().find(sent) != std::string::npos; };
    }
    rudo::test::runAsUserCommand([&] { button->click(); }, messages);
    if (wait) wait->expectSeen();
    proxy.holdAnswerTo("", 0);
    if (proxy.stopped()) proxy.resume();
  }
  // The GridFS page of a window on the server at `port` (the test server
  // when 0), listing up to 100 files a page.
  TMongoGridFSPage* openPage(int port = 0) {
    if (port) description = R"({"dbtype":"MongoDB","host":"127.0.0.1","port":)" + std::to_string(port) +
                            R"(,"database":")" + dbName + R"("})";
    w = open();
    if (!w) return nullptr;
    w->seRowLimit->setValue(100);
    auto* page = part<TMongoGridFSPage>(w);
    w->bGridFS->click();
    messages.clear();
    return page;
  }
  // The file's bytes as the server holds them: its chunks in order, each
  // checked for its number, its size and its binary subtype.
  std::string storedBytes(const IBSONObject& entry) {
    IMongoDBCursor cursor = db->GetCollection("fs.chunks")
                                ->Find(TBSONObject::NewFrom("files_id", Variant(entry->GetOid())))
                                ->Sort(TBSONObject::NewFrom("n", 1));
    std::string bytes;
    int n = 0;
    while (cursor->HasNext()) {
      IBSONObject chunk = cursor->Next();
      EXPECT_EQ(chunk->Find("n")->GetAsInteger(), n++);
      IBSONBinary data = chunk->Find("data")->GetAsBSONBinary();
      EXPECT_EQ(data->GetSubType(), 0);
      const TMemoryStream& s = data->GetStream();
      if (cursor->HasNext()) {
        EXPECT_EQ(static_cast<size_t>(s.size()), kChunk);
      }
      bytes.append(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.size()));
    }
    EXPECT_EQ(n, static_cast<int>((bytes.size() + kChunk - 1) / kChunk));
    return bytes;
  }
  std::vector<IBSONObject> entriesNamed(const std::string& name) {
    std::vector<IBSONObject> found;
    IMongoDBCursor cursor = db->GetCollection("fs.files")->Find(TBSONObject::NewFrom("filename", name));
    while (cursor->HasNext()) found.push_back(cursor->Next());
    return found;
  }
  // "Save file" on the row to `target`; No to the question to open it.
  void saveRow(TMongoGridFSPage* page, int row, const fs::path& target) {
    page->tlGridFS->setCurrentItem(page->tlGridFS->topLevelItem(row));
    page->chooseSavePath = [target](const QString&) { return QString::fromStdString(target.string()); };
    answer = false;
    rudo::test::runAsUserCommand([&] { page->bSaveFile->click(); }, messages);
  }
  bool anySuccess() const {
    for (const std::string& text : texts())
      if (text.find("successfully") != std::string::npos) return true;
    return false;
  }

  TfrmMongoDBView* w = nullptr;
  int before = answerTimeoutMs();
};

TEST_F(MongoGridFSFiles, EveryFileComesBackByteForByteAndAsTheServerHoldsIt) {
  std::string everyByte;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  std::string several(3 * 1024 * 1024 + 17, '\0');
  uint32_t seed = 7;
  for (char& c : several) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  const fs::path dir = tmp.path() / "up";
  // Names: multi-byte UTF-8, quotes and a backslash, blanks at both ends,
  // two that differ only in case, and one path chosen twice.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty.bin", ""},
      {"one chunk.bin", std::string(kChunk, 'a')},
      {"one chunk and a byte.bin", std::string(kChunk, 'b') + "\xff"},
      {"several.bin", several},
      {"every byte.bin", everyByte},
      {"\xc3\x9cn\xc3\xaf" "c\xc3\xb8"
       "de \xe6\x96\x87\xe4\xbb\xb6 \xf0\x9f\x98\x80"
       ".txt",
       "utf-8 name"},
      {"quote\"s 'and' a back\\slash.txt", "quotes"},
      {"  blanks at the ends  ", "blanks"},
      {"Case.txt", "upper"},
      {"case.txt", "lower"},
  };
  QStringList chosen;
  std::map<std::string, std::string> content;  // stored name -> bytes
  for (const auto& [name, bytes] : files) {
    const fs::path path = dir / name;
    writeFile(path, bytes);
    chosen << QString::fromStdString(path.string());
    content[path.string()] = bytes;
  }
  chosen << chosen.front();  // the same file twice: two files of one name

  TMongoGridFSPage* page = openPage();
  ASSERT_NE(page, nullptr);
  page->chooseUploadFiles = [&] { return chosen; };
  page->bAddFile->click();
  EXPECT_EQ(texts(), std::vector<std::string>{"Files have been successfully saved to GridFS."});
  ASSERT_EQ(page->tlGridFS->topLevelItemCount(), chosen.size());

  // The server holds each file whole, with its length, chunk size and md5.
  for (const auto& [name, bytes] : content) {
    SCOPED_TRACE(name);
    const std::vector<IBSONObject> entries = entriesNamed(name);
    ASSERT_EQ(entries.size(), name == chosen.front().toStdString() ? 2u : 1u);
    for (const IBSONObject& entry : entries) {
      EXPECT_EQ(entry->Find("length")->ValueType(), bvtInteger);
      EXPECT_EQ(entry->Find("length")->GetAsInt64(), static_cast<int64_t>(bytes.size()));
      EXPECT_EQ(entry->Find("chunkSize")->GetAsInteger(), static_cast<int>(kChunk));
      EXPECT_EQ(entry->Find("md5")->GetAsString(), md5Hex(bytes));
      EXPECT_TRUE(storedBytes(entry) == bytes);
    }
  }

  // "Save file" of every row gives back the bytes uploaded; the name
  // proposed is the stored name's last component, blanks and all (a
  // backslash, as in a name stored from Windows, ends a component too).
  const fs::path saved = tmp.path() / "saved";
  fs::create_directories(saved);
  for (int row = 0; row < page->tlGridFS->topLevelItemCount(); ++row) {
    const std::string stored = page->tlGridFS->topLevelItem(row)->text(0).toStdString();
    SCOPED_TRACE(stored);
    QString proposed;
    const fs::path target = saved / std::to_string(row);
    page->tlGridFS->setCurrentItem(page->tlGridFS->topLevelItem(row));
    page->chooseSavePath = [&](const QString& name) {
      proposed = name;
      return QString::fromStdString(target.string());
    };
    messages.clear();
    answer = false;
    page->bSaveFile->click();
    EXPECT_EQ(proposed.toStdString(), stored.substr(stored.find_last_of("/\\") + 1));
    EXPECT_EQ(texts(), std::vector<std::string>{"File has been successfully saved to " + target.string() +
                                                "\r Would you like to open it?"});
    EXPECT_TRUE(readFile(target) == content.at(stored));
  }

  // "Open file" writes the file into the data folder under its own name.
  const int utf8Row = 5;
  const std::string utf8Name = page->tlGridFS->topLevelItem(utf8Row)->text(0).toStdString();
  ASSERT_EQ(fs::path(utf8Name).filename().string(), files[5].first);
  page->tlGridFS->setCurrentItem(page->tlGridFS->topLevelItem(utf8Row));
  answer = true;
  page->bOpenFile->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(fs::path(opened[0]), fs::path(getDataFolder()) / "data" / files[5].first);
  EXPECT_EQ(readFile(opened[0]), files[5].second);

  // Deleting the second of the two files of one name removes that one only.
  const int last = page->tlGridFS->topLevelItemCount() - 1;
  const std::string lastOid = page->tlGridFS->topLevelItem(last)->text(4).toStdString();
  page->tlGridFS->clearSelection();
  page->tlGridFS->topLevelItem(last)->setSelected(true);
  messages.clear();
  answer = true;
  page->bDelFile->click();
  EXPECT_EQ(texts(), std::vector<std::string>{"Are you sure to remove the selected files from GridFS?"});
  EXPECT_EQ(page->tlGridFS->topLevelItemCount(), chosen.size() - 1);
  const std::vector<IBSONObject> left = entriesNamed(chosen.front().toStdString());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0]->GetOid()->GetOID(), lastOid);
  EXPECT_EQ(db->GetCollection("fs.chunks")
                ->Find(TBSONObject::NewFrom("files_id", Variant(TBSONObjectId::NewFromOID(lastOid))))
                ->Count(),
            0);
  EXPECT_EQ(all("fs.files").size(), files.size());
}

// The files listed are those of the database they were listed from: with
// the window switched to another database since, their next rows are read,
// and a file is saved and deleted, there, never in the database shown.
TEST_F(MongoGridFSFiles, ListedFilesAreSavedAndDeletedWhereListed) {
  const std::string other = dbName + "_new";
  ASSERT_TRUE(
      client.getDB(other)->GetCollection("marker")->Insert(TBSONObject::NewFrom("shown", 1))->getLastError());
  const fs::path listed = tmp.path() / "listed.bin", elsewhere = tmp.path() / "elsewhere.bin";
  const std::string bytes = std::string(kChunk, 'l') + "listed";
  writeFile(listed, bytes);
  writeFile(elsewhere, "another database's file");
  TMongoGridFSPage* page = openPage();
  ASSERT_NE(page, nullptr);
  // Picks a database in the window's box as the user does.
  const auto pick = [&](const std::string& name) {
    const int index = w->cbMongoDB->findText(QString::fromStdString(name));
    ASSERT_GE(index, 0) << name;
    w->cbMongoDB->setCurrentIndex(index);
    emit w->cbMongoDB->activated(index);
  };
  // Two files in the other database, one in the test's; the page lists the
  // test's and the window then shows the other database.
  pick(other);
  page->bGridFSRefresh->click();
  page->chooseUploadFiles = [&] {
    return QStringList{QString::fromStdString(elsewhere.string())}
           << QString::fromStdString(elsewhere.string());
  };
  page->bAddFile->click();
  ASSERT_EQ(page->tlGridFS->topLevelItemCount(), 2);
  pick(dbName);
  page->bGridFSRefresh->click();
  page->chooseUploadFiles = [&] { return QStringList{QString::fromStdString(listed.string())}; };
  page->bAddFile->click();
  ASSERT_EQ(column(page->tlGridFS, 0), QStringList{QString::fromStdString(listed.string())});
  pick(other);
  ASSERT_TRUE(w->tsGridFS->isVisible());
  messages.clear();

  // The last rows come from the listed database: nothing beyond its one file.
  page->bLastFile->click();
  EXPECT_EQ(column(page->tlGridFS, 0), QStringList{QString::fromStdString(listed.string())});

  const fs::path target = tmp.path() / "saved.bin";
  saveRow(page, 0, target);
  EXPECT_EQ(texts(), std::vector<std::string>{"File has been successfully saved to " + target.string() +
                                              "\r Would you like to open it?"});
  EXPECT_TRUE(readFile(target) == bytes);

  page->tlGridFS->topLevelItem(0)->setSelected(true);
  messages.clear();
  answer = true;
  page->bDelFile->click();
  EXPECT_EQ(texts(), std::vector<std::string>{"Are you sure to remove the selected files from GridFS?"});
  EXPECT_EQ(page->tlGridFS->topLevelItemCount(), 0);
  EXPECT_TRUE(entriesNamed(listed.string()).empty());
  EXPECT_TRUE(all("fs.chunks").empty());
  // The other database keeps its files whole.
  TMongoDB* shown = client.getDB(other);
  EXPECT_EQ(shown->GetCollection("fs.files")->Find()->Count(), 2);
  EXPECT_EQ(shown->GetCollection("fs.chunks")->Find()->Count(), 2);
}

// The window's box moved to another database while the page lists the
// test's: a file added goes to the database the page names, which is
// listed again with it; the other database gets nothing.
TEST_F(MongoGridFSFiles, AFileAddedGoesToTheDatabaseListed) {
  const std::string other = dbName + "_new";
  ASSERT_TRUE(
      client.getDB(other)->GetCollection("marker")->Insert(TBSONObject::NewFrom("shown", 1))->getLastError());
  const fs::path file = tmp.path() / "added.bin";
  const std::string bytes = "added bytes";
  writeFile(file, bytes);
  TMongoGridFSPage* page = openChoosing(0, file);
  ASSERT_NE(page, nullptr);
  const int index = w->cbMongoDB->findText(QString::fromStdString(other));
  ASSERT_GE(index, 0);
  w->cbMongoDB->setCurrentIndex(index);
  emit w->cbMongoDB->activated(index);
  ASSERT_TRUE(w->tsGridFS->isVisible());
  EXPECT_EQ(page->lGridFSDatabase->text().toStdString(), "GridFS Files :: " + dbName);

  messages.clear();
  page->bAddFile->click();
  EXPECT_EQ(texts(), std::vector<std::string>{"Files have been successfully saved to GridFS."});
  const std::vector<IBSONObject> entries = entriesNamed(file.string());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(storedBytes(entries[0]) == bytes);
  EXPECT_EQ(entries[0]->Find("md5")->GetAsString(), md5Hex(bytes));
  EXPECT_EQ(column(page->tlGridFS, 0), QStringList{QString::fromStdString(file.string())});
  EXPECT_EQ(page->lGridFSDatabase->text().toStdString(), "GridFS Files :: " + dbName);
  EXPECT_EQ(client.getDB(other)->GetCollection("fs.files")->Find()->Count(), 0);
  EXPECT_EQ(client.getDB(other)->GetCollection("fs.chunks")->Find()->Count(), 0);
}

// Files of the same name stored before (another client's, without an md5
// of its own, and an earlier upload of the page's) stay exactly as they
// are: the md5 goes into the new upload's entry alone.
TEST_F(MongoGridFSFiles, TheMd5GoesToTheNewUploadAlone) {
  const fs::path file = tmp.path() / "shared name.bin";
  const std::string bytes = "the page's bytes";
  writeFile(file, bytes);
  TMongoGridFSPage* page = openChoosing(0, file);
  ASSERT_NE(page, nullptr);
  page->bAddFile->click();
  ASSERT_EQ(entriesNamed(file.string()).size(), 1u);
  IBSONObject theirs = TBSONObject::NewFrom("_id", Variant(TBSONObjectId::NewFrom()));
  theirs->Put("filename", file.string());
  theirs->Put("length", 0);
  theirs->Put("chunkSize", static_cast<int>(kChunk));
  theirs->Put("metadata", Variant(TBSONObject::NewFrom("by", "another client")));
  db->GetCollection("fs.files")->Insert(theirs);
  std::vector<std::string> before;
  for (const IBSONObject& entry : entriesNamed(file.string())) before.push_back(entry->AsJson());
  ASSERT_EQ(before.size(), 2u);

  messages.clear();
  page->bAddFile->click();
  EXPECT_EQ(texts(), std::vector<std::string>{"Files have been successfully saved to GridFS."});
  const std::vector<IBSONObject> after = entriesNamed(file.string());
  ASSERT_EQ(after.size(), 3u);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i]->AsJson(), before[i]);
  EXPECT_EQ(after[2]->Find("md5")->GetAsString(), md5Hex(bytes));
  EXPECT_TRUE(storedBytes(after[2]) == bytes);
}

// An upload whose server goes away, answers late or is cancelled: a file is
// listed and held only with all its bytes, a lost answer of its entry is
// read back (after a Cancel too), a file found not stored has its chunks
// removed, and what cannot be read back is told as unknown with where its
// chunks are; never a success when the file is not stored whole.
TEST_F(MongoGridFSFiles, AnUploadThatLosesItsServerNeverLeavesAHalfFileListed) {
  struct Case {
    const char* how;
    std::function<void(rudo::test::TcpProxy&)> arm;
    bool cancel;       // Cancel is pressed while the entry's answer is waited for
    bool stored;       // the server holds the file (whole) afterwards
    std::string told;  // a part of the message ("<path>" the file's path); empty: success
    int chunksLeft;    // chunks left without an entry (named in the message); -1: not looked at
    std::string alsoTold = {};  // another part of it
  };
  const std::vector<Case> cases = {
      {"server gone at the second chunk", [](rudo::test::TcpProxy& p) { p.stopOnRequest("SECOND-CHUNK"); },
       false, false, "", -1},
      {"entry's answer late", [](rudo::test::TcpProxy& p) { p.holdAnswerTo("entry-mark", 3000); }, false,
       true, "", -1},
      {"server gone before the chunks' index, the connection broken",
       [this](rudo::test::TcpProxy& p) {
         // The window's connection ended by an earlier request; the index's
         // write is the first of the upload, which connects again.
         p.stop();
         p.resume();
         std::vector<std::string> names;
         EXPECT_ANY_THROW(w->MongoDb->GetDatabaseNames(names));
         p.stop();
       },
       false, false, "The index of fs.chunks on files_id and n was not created (", 0,
       "\rThe file <path> was not stored ("},
      {"server gone at the entry", [](rudo::test::TcpProxy& p) { p.stopOnRequest("entry-mark"); }, false,
       false,
       "\rWhether the file <path> was stored is unknown: the server's answer did not come, and its entry "
       "could "
       "not be read back (",
       2},
      {"Cancel while the entry's answer is waited for",
       [](rudo::test::TcpProxy& p) { p.holdAnswerTo("entry-mark", 10 * 60 * 1000); }, true, true, "", -1},
      {"entry lost on its way, its answer late",
       [](rudo::test::TcpProxy& p) { p.dropRequestsFrom("entry-mark"); }, false, false,
       "\rThe entry of the file <path> is not on the server, so it is not stored. The chunks written for it "
       "were "
       "removed.",
       0},
      {"entry lost on its way, Cancel while its answer is waited for",
       [](rudo::test::TcpProxy& p) { p.dropRequestsFrom("entry-mark"); }, true, false,
       "The upload of the file <path> was cancelled; its entry was not written, so it is not stored. The "
       "chunks "
       "written for it were removed.",
       0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    client.dropDatabase(dbName);
    setAnswerTimeoutMs(c.cancel ? 60000 : 1000);
    const fs::path path = tmp.path() / ("entry-mark " + std::to_string(++n) + ".bin");
    // Two chunks; one while Cancel is to be pressed in the entry's wait, so
    // that no other wait of the upload lasts long enough to show.
    const std::string bytes =
        c.cancel ? std::string("SECOND-CHUNK") : std::string(kChunk, 'a') + "SECOND-CHUNK" + std::string(100, 'b');
    writeFile(path, bytes);
    rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
    TMongoGridFSPage* page = openChoosing(proxy.port(), path);
    ASSERT_NE(page, nullptr);
    c.arm(proxy);
    clickUnderFault(page->bAddFile, c.cancel, proxy, "", "entry-mark");

    const std::vector<IBSONObject> entries = entriesNamed(path.string());
    ASSERT_EQ(entries.size(), c.stored ? 1u : 0u);
    if (c.stored) {
      EXPECT_TRUE(storedBytes(entries[0]) == bytes);
    }
    EXPECT_EQ(anySuccess(), c.stored && c.told.empty()) << ::testing::PrintToString(texts());
    const std::vector<IBSONObject> chunks = all("fs.chunks");
    if (c.chunksLeft >= 0) {
      EXPECT_EQ(chunks.size(), static_cast<size_t>(c.chunksLeft));
    }
    std::string said;
    for (const std::string& text : texts()) said += text + "\n";
    for (std::string told : {c.told, c.alsoTold}) {
      if (told.empty()) continue;
      if (const size_t at = told.find("<path>"); at != std::string::npos) told.replace(at, 6, path.string());
      EXPECT_NE(said.find(told), std::string::npos) << said;
    }
    if (c.chunksLeft > 0 && !chunks.empty()) {
      const std::string id = chunks[0]->Find("files_id")->GetAsObjectId()->GetOID();
      EXPECT_NE(said.find("Its chunks are left in fs.chunks under files_id " + id +
                          ", as no file unless its entry (_id " + id + " in fs.files) was stored.\n"),
                std::string::npos)
          << said;
    }
    // The list, read again, shows the file only when it is stored whole.
    QApplication::processEvents();  // the command has ended: the window waits again
    messages.clear();
    page->bGridFSRefreshClick();
    EXPECT_EQ(page->tlGridFS->topLevelItemCount(), c.stored ? 1 : 0);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    delete frm->mdiArea->subWindowList().front();
  }
}

// An upload stored whole whose md5 step loses its answer: the file stays
// stored and listed, and what is said names the md5 alone (not recorded
// when the server's md5 did not come; the entry's write read back, after a
// Cancel too), never a bare failure that invites a second upload of the
// same file.
TEST_F(MongoGridFSFiles, AnUploadWhoseMd5AnswerIsLostIsToldAsStored) {
  struct Case {
    const char* how;
    std::string held;  // a part of the request whose answer is lost
    bool cancel;       // Cancel is pressed while that answer is waited for
    bool recorded;     // the entry holds the md5 afterwards
    std::string said;  // the message's beginning
  };
  const fs::path path = tmp.path() / "md5 lost.bin";
  const std::string bytes = "GridFS bytes";
  writeFile(path, bytes);
  const std::vector<Case> cases = {
      {"the server's md5 answered late", "filemd5", false, false,
       "The md5 of the stored GridFS file " + path.string() + " was not recorded ("},
      {"the entry's md5 write answered late", std::string("\x02md5\0", 5), false, true,
       "Files have been successfully saved to GridFS."},
      {"Cancel while the entry's md5 write is waited for (read back: recorded)", std::string("\x02md5\0", 5),
       true, true, "Files have been successfully saved to GridFS."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    client.dropDatabase(dbName);
    setAnswerTimeoutMs(c.cancel ? 60000 : 1000);
    rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
    TMongoGridFSPage* page = openChoosing(proxy.port(), path);
    ASSERT_NE(page, nullptr);
    proxy.holdAnswerTo(c.held, c.cancel ? 10 * 60 * 1000 : 3000);
    clickUnderFault(page->bAddFile, c.cancel, proxy, "");  // the md5 step's own progress window

    ASSERT_EQ(texts().size(), 1u) << ::testing::PrintToString(texts());
    EXPECT_EQ(texts()[0].rfind(c.said, 0), 0u) << texts()[0];
    const std::vector<IBSONObject> entries = entriesNamed(path.string());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(storedBytes(entries[0]) == bytes);
    const TBSONItem* md5 = entries[0]->Find("md5");
    EXPECT_EQ(md5 && md5->ValueType() == bvtString ? md5->GetAsString() : std::string(),
              c.recorded ? md5Hex(bytes) : std::string());
    EXPECT_EQ(page->tlGridFS->topLevelItemCount(), 1);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    delete frm->mdiArea->subWindowList().front();
  }
}

// An upload stored whole (its md5 recorded) whose listing afterwards loses
// its answer (a time-out) or is cancelled while it is waited for: the upload
// is told as done before the list is read again, and that read's failure
// comes after it, never in its place; the md5 is recorded whatever becomes
// of the listing.
TEST_F(MongoGridFSFiles, AnUploadIsToldBeforeTheListIsReadAgain) {
  const fs::path path = tmp.path() / "listed after.bin";
  const std::string bytes = "GridFS bytes listed after";
  writeFile(path, bytes);
  const std::string done = "Files have been successfully saved to GridFS.";
  // The listing's count of fs.files: no request of the upload counts.
  const std::string listing(
      "\x02"
      "count\0",
      7);
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "Cancel while the listing is waited for" : "the listing's answer late");
    client.dropDatabase(dbName);
    setAnswerTimeoutMs(cancel ? 60000 : 1000);
    rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
    TMongoGridFSPage* page = openChoosing(proxy.port(), path);
    ASSERT_NE(page, nullptr);
    proxy.holdAnswerTo(listing, cancel ? 10 * 60 * 1000 : 3000);
    clickUnderFault(page->bAddFile, cancel, proxy, "");  // the listing's own progress window
    EXPECT_EQ(proxy.holdsTaken(), 1);

    ASSERT_FALSE(texts().empty());
    EXPECT_EQ(texts()[0], done) << ::testing::PrintToString(texts());
    EXPECT_EQ(messages[0].first, TMessageKind::Information);
    if (cancel) {
      EXPECT_EQ(texts().size(), 1u) << ::testing::PrintToString(texts());
    } else {
      ASSERT_EQ(texts().size(), 2u) << ::testing::PrintToString(texts());
      EXPECT_EQ(texts()[1].rfind("An error occurred during accessing GridFS: ", 0), 0u) << texts()[1];
    }
    const std::vector<IBSONObject> entries = entriesNamed(path.string());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(storedBytes(entries[0]) == bytes);
    const TBSONItem* md5 = entries[0]->Find("md5");
    EXPECT_EQ(md5 && md5->ValueType() == bvtString ? md5->GetAsString() : std::string(), md5Hex(bytes));
    EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The list, read again, shows the file.
    QApplication::processEvents();
    messages.clear();
    page->bGridFSRefreshClick();
    EXPECT_TRUE(texts().empty()) << texts().front();
    EXPECT_EQ(column(page->tlGridFS, 0), QStringList{QString::fromStdString(path.string())});
    delete frm->mdiArea->subWindowList().front();
  }
}

// A delete whose answer is lost is read back (after a Cancel too): a
// removal found done goes on and the row goes; one whose chunks are still
// found, or that cannot be read back, is told as unknown (with what is
// left) and the row stays.
TEST_F(MongoGridFSFiles, ADeleteWhoseAnswerIsLostIsReadBack) {
  struct Case {
    const char* how;
    std::function<void(rudo::test::TcpProxy&)> arm;
    bool cancel;          // Cancel is pressed while the answer is waited for
    bool rowGone;         // the row left the list
    bool stored;          // the server still holds the file (whole)
    std::string unknown;  // the message's end when the outcome cannot be read (or is known not done)
    bool sent = true;     // the removal was sent (else its outcome is known: not done)
  };
  const std::string end = " is unknown: the server's answer did not come.";
  const std::vector<Case> cases = {
      {"the chunks' removal answered late",
       [](rudo::test::TcpProxy& p) { p.holdAnswerTo("fs.chunks", 3000); }, false, true, false, ""},
      {"server gone at the chunks' removal", [](rudo::test::TcpProxy& p) { p.stopOnRequest("fs.chunks"); },
       false, false, true, " were removed" + end},
      {"the chunks' removal lost on its way, its answer late",
       [](rudo::test::TcpProxy& p) { p.dropRequestsFrom("fs.chunks"); }, false, false, true,
       " were removed is unknown: the server's answer did not come, and 2 chunks are still in fs.chunks "
       "under "
       "files_id <oid>; its entry is kept."},
      {"Cancel while the entry's removal is waited for (read back: removed)",
       [](rudo::test::TcpProxy& p) { p.holdAnswerTo("fs.files", 10 * 60 * 1000); }, true, true, false, ""},
      {"server refusing connections, the connection broken (nothing sent)",
       [this](rudo::test::TcpProxy& p) {
         // The window's connection ended by an earlier request; the
         // removal connects again and is refused.
         p.stop();
         p.resume();
         std::vector<std::string> names;
         EXPECT_ANY_THROW(w->MongoDb->GetDatabaseNames(names));
         p.stop();
       },
       false, false, true, "\rNothing was sent: the GridFS file <oid> was not removed.", false},
  };
  const fs::path path = tmp.path() / "to delete.bin";
  const std::string bytes = std::string(kChunk, 'd') + "tail";
  writeFile(path, bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    client.dropDatabase(dbName);
    setAnswerTimeoutMs(c.cancel ? 60000 : 1000);
    rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
    TMongoGridFSPage* page = openChoosing(proxy.port(), path);
    ASSERT_NE(page, nullptr);
    page->bAddFile->click();
    ASSERT_EQ(page->tlGridFS->topLevelItemCount(), 1);
    page->tlGridFS->topLevelItem(0)->setSelected(true);
    std::string unknown = c.unknown;
    if (const size_t at = unknown.find("<oid>"); at != std::string::npos)
      unknown.replace(at, 5, page->tlGridFS->topLevelItem(0)->text(4).toStdString());
    c.arm(proxy);
    messages.clear();
    clickUnderFault(page->bDelFile, c.cancel, proxy, "");  // the delete's own progress window

    EXPECT_EQ(page->tlGridFS->topLevelItemCount(), c.rowGone ? 0 : 1);
    const std::vector<IBSONObject> entries = entriesNamed(path.string());
    ASSERT_EQ(entries.size(), c.stored ? 1u : 0u);
    if (c.stored) {
      EXPECT_TRUE(storedBytes(entries[0]) == bytes);
    }
    if (!c.cancel) {
      EXPECT_TRUE(all("fs.chunks").size() == (c.stored ? 2u : 0u));
    }
    ASSERT_GE(texts().size(), 1u);
    EXPECT_EQ(texts()[0], "Are you sure to remove the selected files from GridFS?");
    if (c.unknown.empty()) {
      EXPECT_EQ(texts().size(), 1u) << ::testing::PrintToString(texts());
    } else {
      ASSERT_EQ(texts().size(), 2u) << ::testing::PrintToString(texts());
      EXPECT_EQ(messages[1].first, TMessageKind::Error);
      EXPECT_EQ(texts()[1].find("\rWhether the ") != std::string::npos, c.sent) << texts()[1];
      EXPECT_EQ(texts()[1].substr(texts()[1].size() - std::min(texts()[1].size(), unknown.size())), unknown);
    }
    EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    delete frm->mdiArea->subWindowList().front();
  }
}

// An upload's and a delete's writes answered with an error that says only
// that their confirmation failed (a write concern not met in time: the
// write is applied) are read back: a chunk held as sent lets the upload go
// on, an entry, an md5 and the chunks' index found stored are told as
// stored, a removal found done lets the delete go on. Never a failure, and
// never a file left without its chunks.
TEST_F(MongoGridFSFiles, AWriteWhoseWriteConcernFailsIsReadBack) {
  struct Case {
    const char* what;
    std::vector<const char*> unconfirmed;  // the collections whose writes are so answered
    bool deletes;                          // the file is deleted, else uploaded
  };
  const std::vector<Case> cases = {
      {"the chunks", {"fs.chunks"}, false},
      {"the entry and its md5", {"fs.files"}, false},
      {"the chunks' index", {"system.indexes"}, false},
      {"the delete's removals", {"fs.chunks", "fs.files"}, true},
  };
  const fs::path path = tmp.path() / "unconfirmed.bin";
  const std::string bytes = std::string(kChunk, 'u') + "tail";
  writeFile(path, bytes);
  auto hook = [&](const Case& c, int n) {
    for (const char* collection : c.unconfirmed)
      db->RunCommand(TBSONObject::NewFrom("rudoTestWriteConcernFails", collection)->Put("n", n));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client.dropDatabase(dbName);
    TMongoGridFSPage* page = openChoosing(0, path);
    ASSERT_NE(page, nullptr);
    if (!c.deletes) hook(c, 100);
    rudo::test::runAsUserCommand([&] { page->bAddFile->click(); }, messages);
    if (!c.deletes) hook(c, 0);
    const std::vector<IBSONObject> entries = entriesNamed(path.string());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(storedBytes(entries[0]) == bytes);
    if (!c.deletes) {
      EXPECT_EQ(texts(), std::vector<std::string>{"Files have been successfully saved to GridFS."});
      EXPECT_EQ(entries[0]->Find("md5")->GetAsString(), md5Hex(bytes));
      // The chunks' index, by the members of each index's key.
      std::vector<std::string> keys;
      const IBSONArray info = db->GetCollection("fs.chunks")->GetIndexInfo();
      for (int i = 0; i < info->Count(); ++i) {
        const IBSONObject key = info->GetItem(i)->GetAsBSONObject()->Find("key")->GetAsBSONObject();
        std::string names;
        for (int k = 0; k < key->Count(); ++k) names += (k ? "," : "") + key->GetItem(k)->Name();
        keys.push_back(names);
      }
      EXPECT_EQ(keys, (std::vector<std::string>{"_id", "files_id,n"}));
    } else {
      ASSERT_EQ(page->tlGridFS->topLevelItemCount(), 1);
      page->tlGridFS->topLevelItem(0)->setSelected(true);
      messages.clear();
      hook(c, 100);
      answer = true;
      rudo::test::runAsUserCommand([&] { page->bDelFile->click(); }, messages);
      hook(c, 0);
      EXPECT_EQ(texts(), std::vector<std::string>{"Are you sure to remove the selected files from GridFS?"});
      EXPECT_EQ(page->tlGridFS->topLevelItemCount(), 0);
      EXPECT_TRUE(entriesNamed(path.string()).empty());
      EXPECT_TRUE(all("fs.chunks").empty());
    }
    messages.clear();
    delete frm->mdiArea->subWindowList().front();
  }
}

// A download that fails leaves the file the user chose as it was, and a
// full disk is told: never a partial file under the name, never "saved".
TEST_F(MongoGridFSFiles, ADownloadThatFailsKeepsTheChosenFileAsItWas) {
  setAnswerTimeoutMs(60000);  // Cancel ends the wait on the paused server
  const fs::path path = tmp.path() / "three chunks.bin";
  const std::string bytes = std::string(2 * kChunk, 'a') + "end";
  writeFile(path, bytes);
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TMongoGridFSPage* page = openChoosing(proxy.port(), path);
  ASSERT_NE(page, nullptr);
  page->bAddFile->click();
  ASSERT_EQ(page->tlGridFS->topLevelItemCount(), 1);
  const std::string oid = page->tlGridFS->topLevelItem(0)->text(4).toStdString();
  const fs::path target = tmp.path() / "kept.bin";
  fs::create_directories(tmp.path() / "full");
  const fs::path full = tmp.path() / "full" / "link";
  fs::create_symlink("/dev/full", full);

  struct Case {
    const char* how;
    std::function<void()> arm, disarm;
    fs::path to;
    std::string said;  // the message's start
    bool cancel = false;  // Cancel is pressed while the server is waited for
  };
  IBSONObject middle = TBSONObject::NewFrom("files_id", Variant(TBSONObjectId::NewFromOID(oid)));
  middle->Put("n", 1);
  IBSONObject middleChunk;
  const std::vector<Case> cases = {
      {"server gone at the chunks' query", [&] { proxy.stopOnRequest("files_id"); }, [&] { proxy.resume(); },
       target, ""},
      {"a chunk removed by another client",
       [&] {
         middleChunk = db->GetCollection("fs.chunks")->FindOne(middle);
         db->GetCollection("fs.chunks")->Remove(middle);
       },
       [&] { db->GetCollection("fs.chunks")->Insert(middleChunk); }, target,
       "The GridFS file " + path.string() + " is incomplete"},
      {"a full disk", [] {}, [] {}, full, "Unable to write the file " + full.string() + ": No space left on device"},
      {"Cancel while the server is paused", [&] { proxy.pause(); }, [&] { proxy.unpause(); }, target,
       "Cancelled while waiting for the server's answer.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.to == target) writeFile(target, "what the user had");
    c.arm();
    messages.clear();
    std::optional<rudo::test::ServerWaitCheck> wait;
    if (c.cancel) wait.emplace("");  // the download's own progress window
    saveRow(page, 0, c.to);
    if (wait) wait->expectSeen();
    c.disarm();
    QApplication::processEvents();  // the command has ended: the window waits again
    ASSERT_EQ(texts().size(), 1u) << ::testing::PrintToString(texts());
    EXPECT_EQ(messages[0].first, TMessageKind::Error);
    EXPECT_EQ(texts()[0].substr(0, c.said.size()), c.said);
    if (c.to == target) {
      EXPECT_EQ(readFile(target), "what the user had");
    }
    EXPECT_TRUE(fs::is_symlink(full));
    for (const auto& entry : fs::directory_iterator(tmp.path()))  // no temporary file left beside it
      EXPECT_NE(entry.path().filename().string().rfind(".kept.bin", 0), 0u) << entry.path();
  }

  // Once the server and the chunks are back the same download is whole.
  messages.clear();
  saveRow(page, 0, target);
  EXPECT_EQ(texts(), std::vector<std::string>{"File has been successfully saved to " + target.string() +
                                              "\r Would you like to open it?"});
  EXPECT_TRUE(readFile(target) == bytes);
}

// A large upload shows how far it is, chunk by chunk, in the progress window
// and takes Cancel: pressed between chunks, or while a chunk's answer is
// waited for, the file is not stored and the chunks written under its new
// id are removed; a file stored before stays stored and listed, and the
// files after it are not uploaded. With the server gone at a chunk the
// chunks left are named, never left unsaid.
TEST_F(MongoGridFSFiles, AnUploadCancelledPartWayLeavesNoHalfFileNorChunks) {
  struct Case {
    const char* how;
    bool inWait;  // Cancel while the fourth chunk's answer is waited for
    bool gone;    // the server stops as the fourth chunk arrives (no Cancel)
  };
  const std::vector<Case> cases = {
      {"Cancel between chunks", false, false},
      {"Cancel while a chunk's answer is waited for", true, false},
      {"server gone at a chunk", false, true},
  };
  const fs::path before = tmp.path() / "before.bin", big = tmp.path() / "big.bin",
                 after = tmp.path() / "after.bin";
  writeFile(before, "stored before the Cancel");
  writeFile(after, "never uploaded");
  std::string bytes(3 * 1024 * 1024 + 5, '\0');
  uint32_t seed = 11;
  for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  bytes.replace(3 * kChunk, 12, "FOURTH-CHUNK");
  writeFile(big, bytes);
  const QString bigName = QString::fromStdString(big.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    client.dropDatabase(dbName);
    setAnswerTimeoutMs(c.inWait ? 60000 : 1000);
    rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
    TMongoGridFSPage* page = openPage(proxy.port());
    ASSERT_NE(page, nullptr);
    page->chooseUploadFiles = [&] {
      if (c.gone) return QStringList{bigName};
      return QStringList{QString::fromStdString(before.string()), bigName,
                         QString::fromStdString(after.string())};
    };
    messages.clear();
    answer = true;
    std::optional<rudo::test::OnProgressStatus> between;
    std::optional<rudo::test::ServerWaitCheck> wait;
    if (c.gone) {
      proxy.stopOnRequest("FOURTH-CHUNK");
    } else if (c.inWait) {
      proxy.holdAnswerTo("FOURTH-CHUNK", 10 * 60 * 1000);
      wait.emplace("");
      wait->ready = rudo::test::answerHeld(proxy);
    } else {
      between.emplace("Upload Progress :: 3 of 13 chunks (765 KB of 3 MB) :: file 2 of 3, " + bigName);
    }
    rudo::test::runAsUserCommand([&] { page->bAddFile->click(); }, messages);
    if (between) {
      EXPECT_TRUE(between->seen());
    }
    if (wait) {
      wait->expectSeen();
      EXPECT_EQ(wait->status.toStdString(),
                "Upload Progress :: 3 of 13 chunks (765 KB of 3 MB) :: file 2 of 3, " + big.string());
    }
    proxy.holdAnswerTo("", 0);
    if (proxy.stopped()) proxy.resume();
    QApplication::processEvents();  // the command has ended: the window waits again

    EXPECT_FALSE(anySuccess()) << ::testing::PrintToString(texts());
    EXPECT_TRUE(entriesNamed(big.string()).empty());
    EXPECT_TRUE(entriesNamed(after.string()).empty());
    std::string told;
    for (const std::string& text : texts()) told += text + "\n";
    if (c.gone) {
      // The chunks before the fourth stay, without an entry, and the
      // message names them by the id they are stored under.
      const std::vector<IBSONObject> left = all("fs.chunks");
      ASSERT_EQ(left.size(), 3u);
      const std::string id = left[0]->Find("files_id")->GetAsObjectId()->GetOID();
      for (const IBSONObject& chunk : left) EXPECT_EQ(chunk->Find("files_id")->GetAsObjectId()->GetOID(), id);
      EXPECT_NE(told.find("they are left in fs.chunks under files_id " + id + ", as no file."),
                std::string::npos)
          << told;
      EXPECT_EQ(page->tlGridFS->topLevelItemCount(), 0);
    } else {
      EXPECT_NE(told.find("The upload of the file " + big.string() +
                          " was cancelled; its entry was not written, so it is not stored."),
                std::string::npos)
          << told;
      EXPECT_NE(
          told.find("The upload was cancelled before these files, which were not stored: " + after.string()),
          std::string::npos)
          << told;
      // The file stored before the Cancel is whole, with its md5 and its
      // one chunk the only chunk the server holds.
      const std::vector<IBSONObject> kept = entriesNamed(before.string());
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(storedBytes(kept[0]), "stored before the Cancel");
      EXPECT_EQ(kept[0]->Find("md5")->GetAsString(), md5Hex("stored before the Cancel"));
      EXPECT_EQ(all("fs.chunks").size(), 1u);
      EXPECT_EQ(column(page->tlGridFS, 0), QStringList{QString::fromStdString(before.string())});
    }
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    delete frm->mdiArea->subWindowList().front();
  }
}

// A large download shows how far it is in the progress window and takes
// Cancel: the path the user chose keeps what it held, or gets no file, and
// "Open file" opens nothing and keeps the data folder's earlier copy; no
// temporary file is left beside either.
TEST_F(MongoGridFSFiles, ADownloadCancelledPartWayLeavesWhatThePathHeld) {
  const fs::path path = tmp.path() / "large.dat";
  std::string bytes(3 * 1024 * 1024 + 5, '\0');
  uint32_t seed = 5;
  for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  writeFile(path, bytes);
  TMongoGridFSPage* page = openChoosing(0, path);
  ASSERT_NE(page, nullptr);
  page->bAddFile->click();
  ASSERT_EQ(page->tlGridFS->topLevelItemCount(), 1);
  const fs::path saved = tmp.path() / "saved" / "large copy.dat";
  const fs::path copy = fs::path(getDataFolder()) / "data" / "large.dat";
  struct Case {
    const char* how;
    bool open;     // "Open file", else "Save file" to `saved`
    bool earlier;  // the target holds a file before
  };
  const std::vector<Case> cases = {
      {"Save over a file", false, true},
      {"Save to a new name", false, false},
      {"Open over an earlier copy", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const fs::path target = c.open ? copy : saved;
    fs::remove(target);
    if (c.earlier) writeFile(target, "what was there before");
    fs::create_directories(target.parent_path());
    const rudo::test::FolderState held = rudo::test::FolderState::of(target);
    messages.clear();
    opened.clear();
    {
      rudo::test::OnProgressStatus partway("Download Progress :: 4 of 13 chunks (1020 KB of 3 MB) :: " +
                                           QString::fromStdString(path.string()));
      if (c.open) {
        page->tlGridFS->setCurrentItem(page->tlGridFS->topLevelItem(0));
        answer = true;
        rudo::test::runAsUserCommand([&] { page->bOpenFile->click(); }, messages);
      } else {
        saveRow(page, 0, target);
      }
      EXPECT_TRUE(partway.seen());
    }
    EXPECT_EQ(rudo::test::FolderState::of(target), held);
    EXPECT_TRUE(opened.empty());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().first, TMessageKind::Error);
    std::string said = "The download of the GridFS file " + path.string() + " was cancelled.";
    if (!c.open)
      said += c.earlier ? "\rThe file " + target.string() + " is as it was before the download."
                        : "\rNo file " + target.string() + " was made.";
    EXPECT_EQ(texts().back(), said);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }

  // Not cancelled, the same download is whole.
  messages.clear();
  saveRow(page, 0, saved);
  EXPECT_TRUE(readFile(saved) == bytes);
}

// A delete of several files counts them in the progress window and takes
// Cancel between them: the files removed before are gone from the server
// and the list, the others stay whole and listed, and the message says how
// many were removed.
TEST_F(MongoGridFSFiles, ADeleteCancelledBetweenFilesKeepsTheRest) {
  QStringList chosen;
  for (const char* name : {"first.dat", "second.dat", "third.dat"}) {
    const fs::path path = tmp.path() / name;
    writeFile(path, std::string(kChunk, name[0]) + name);
    chosen << QString::fromStdString(path.string());
  }
  TMongoGridFSPage* page = openPage();
  ASSERT_NE(page, nullptr);
  page->chooseUploadFiles = [&] { return chosen; };
  page->bAddFile->click();
  ASSERT_EQ(column(page->tlGridFS, 0), chosen);
  const std::string firstOid = page->tlGridFS->topLevelItem(0)->text(4).toStdString();
  page->tlGridFS->selectAll();
  messages.clear();
  answer = true;
  {
    rudo::test::OnProgressStatus second("Delete Progress :: 2 of 3 files :: " + chosen[1]);
    rudo::test::runAsUserCommand([&] { page->bDelFile->click(); }, messages);
    EXPECT_TRUE(second.seen());
  }
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Are you sure to remove the selected files from GridFS?",
                         "The removal was cancelled: 1 of the 3 selected files were removed; the others stay "
                         "stored and listed."}));
  EXPECT_EQ(column(page->tlGridFS, 0), chosen.mid(1));
  EXPECT_TRUE(entriesNamed(chosen[0].toStdString()).empty());
  EXPECT_EQ(db->GetCollection("fs.chunks")
                ->Find(TBSONObject::NewFrom("files_id", Variant(TBSONObjectId::NewFromOID(firstOid))))
                ->Count(),
            0);
  for (const QString& name : chosen.mid(1)) {
    const std::vector<IBSONObject> entries = entriesNamed(name.toStdString());
    ASSERT_EQ(entries.size(), 1u);
    const std::string file = fs::path(name.toStdString()).filename().string();
    EXPECT_TRUE(storedBytes(entries[0]) == std::string(kChunk, file[0]) + file);
  }
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// "Last" on a long listing reads every file left behind the progress
// window, which counts the files and takes Cancel: cancelled, the page keeps
// its rows, its focus and its place; not cancelled, every file is listed.
TEST_F(MongoGridFSFiles, LastOnALongListingTakesCancelAndKeepsThePage) {
  std::vector<IBSONObject> entries;
  for (int i = 0; i < 350; ++i) {
    IBSONObject entry = TBSONObject::NewFrom("_id", Variant(TBSONObjectId::NewFrom()));
    char name[32];
    std::snprintf(name, sizeof name, "file %03d", i);
    entry->Put("filename", std::string(name));
    entry->Put("length", 10);
    entry->Put("chunkSize", static_cast<int>(kChunk));
    entries.push_back(entry);
  }
  ASSERT_TRUE(db->GetCollection("fs.files")->Insert(entries)->getLastError());
  TMongoGridFSPage* page = openPage();
  ASSERT_NE(page, nullptr);
  const QStringList firstPage = column(page->tlGridFS, 0);
  ASSERT_EQ(firstPage.size(), 100);
  page->tlGridFS->setCurrentItem(page->tlGridFS->topLevelItem(7));
  // Cancel while the files are read, and while their rows are made.
  for (const char* status : {"List Progress :: 100 of 250 files", "Row Progress :: 100 of 250 files"}) {
    SCOPED_TRACE(status);
    {
      rudo::test::OnProgressStatus partway(status);
      rudo::test::runAsUserCommand([&] { page->bLastFile->click(); }, messages);
      EXPECT_TRUE(partway.seen());
    }
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(texts());
    EXPECT_EQ(column(page->tlGridFS, 0), firstPage);
    EXPECT_EQ(page->tlGridFS->currentItem(), page->tlGridFS->topLevelItem(7));
    EXPECT_EQ(page->skipCount, 0);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }

  page->bLastFile->click();
  QStringList every;
  for (const IBSONObject& entry : entries)
    every << QString::fromStdString(entry->Find("filename")->GetAsString());
  EXPECT_EQ(column(page->tlGridFS, 0), every);
  EXPECT_EQ(page->tlGridFS->currentItem(), page->tlGridFS->topLevelItem(349));
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(texts());
}

// A listing takes a Cancel after every file: "Last" cancelled while the
// listing's second file is read asks the server for no further files (the
// second file's batch was the last request) and leaves the page as it was.
// The entries carry large metadata, so that the server sends the first
// file alone and later ones fourteen a batch.
TEST_F(MongoGridFSFiles, AListingCancelledDuringAFileAsksForNoFurtherFiles) {
  const auto entry = [](const std::string& name, size_t metadata) {
    IBSONObject e = TBSONObject::NewFrom("_id", Variant(TBSONObjectId::NewFrom()));
    e->Put("filename", name);
    e->Put("length", 10);
    e->Put("chunkSize", static_cast<int>(kChunk));
    if (metadata) e->Put("metadata", TBSONObject::NewFrom("note", std::string(metadata, 'm')));
    return e;
  };
  std::vector<IBSONObject> listed;
  for (int i = 0; i < 20; ++i) listed.push_back(entry("listed " + std::to_string(i), 0));
  ASSERT_TRUE(db->GetCollection("fs.files")->Insert(listed)->getLastError());
  rudo::test::TcpProxy proxy(rudo::test::peerPort("mongo"));
  TMongoGridFSPage* page = openPage(proxy.port());
  ASSERT_NE(page, nullptr);
  const QStringList shown = column(page->tlGridFS, 0);
  ASSERT_EQ(shown.size(), 20);
  page->tlGridFS->setCurrentItem(page->tlGridFS->topLevelItem(7));
  std::vector<IBSONObject> later{entry("later 0", 1024 * 1024)};
  for (int i = 1; i < 25; ++i) later.push_back(entry("later " + std::to_string(i), 300 * 1000));
  ASSERT_TRUE(db->GetCollection("fs.files")->Insert(later)->getLastError());

  const std::string getMore = std::string("\xd5\x07\0\0\0\0\0\0", 8) + dbName + ".fs.files";
  const auto getMores = [&proxy, &getMore] {
    const std::string sent = proxy.requests();
    int n = 0;
    for (size_t at = sent.find(getMore); at != std::string::npos; at = sent.find(getMore, at + 1)) ++n;
    return n;
  };
  const int before = getMores();
  {
    rudo::test::CancelOnceStored second([&] { return getMores() > before; });
    rudo::test::runAsUserCommand([&] { page->bLastFile->click(); }, messages);
    EXPECT_TRUE(second.pressed());
  }
  EXPECT_EQ(getMores() - before, 1);
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(texts());
  EXPECT_EQ(column(page->tlGridFS, 0), shown);
  EXPECT_EQ(page->tlGridFS->currentItem(), page->tlGridFS->topLevelItem(7));
  EXPECT_EQ(page->skipCount, 0);
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The md5 step after an upload counts the files in the progress window and
// takes Cancel between them: every file stays stored whole and listed, the
// files checked before the Cancel hold their md5, and the message names the
// files whose md5 was not checked.
TEST_F(MongoGridFSFiles, TheMd5StepTakesCancelAndNamesTheFilesNotChecked) {
  QStringList chosen;
  for (const char* name : {"first.dat", "second.dat", "third.dat"}) {
    const fs::path path = tmp.path() / name;
    writeFile(path, std::string("bytes of ") + name);
    chosen << QString::fromStdString(path.string());
  }
  TMongoGridFSPage* page = openPage();
  ASSERT_NE(page, nullptr);
  page->chooseUploadFiles = [&] { return chosen; };
  {
    rudo::test::OnProgressStatus second("MD5 Progress :: 2 of 3 files :: " + chosen[1]);
    rudo::test::runAsUserCommand([&] { page->bAddFile->click(); }, messages);
    EXPECT_TRUE(second.seen());
  }
  ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(texts());
  EXPECT_EQ(messages[0].first, TMessageKind::Error);
  EXPECT_EQ(texts()[0],
            "The md5 step was cancelled: these files are stored, but their md5 was not checked nor "
            "recorded: " +
                chosen.mid(1).join(", ").toStdString());
  for (qsizetype i = 0; i < chosen.size(); ++i) {
    SCOPED_TRACE(chosen[i].toStdString());
    const std::vector<IBSONObject> stored = entriesNamed(chosen[i].toStdString());
    ASSERT_EQ(stored.size(), 1u);
    const std::string bytes = "bytes of " + fs::path(chosen[i].toStdString()).filename().string();
    EXPECT_TRUE(storedBytes(stored[0]) == bytes);
    const TBSONItem* md5 = stored[0]->Find("md5");
    if (i == 0) {
      ASSERT_NE(md5, nullptr);
      EXPECT_EQ(md5->GetAsString(), md5Hex(bytes));
    } else {
      EXPECT_EQ(md5, nullptr);
    }
  }
  EXPECT_EQ(column(page->tlGridFS, 0), chosen);
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
