// GridFS files of the MongoDB window without the window, against the test
// server: sizes, uploads in chunks with the server's md5, listing and
// paging, downloads into the data folder, and removal.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCryptographicHash>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "access/bson/BSONBinary.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/RegionalFormat.h"
#include "access/mongo/MongoDBCursor.h"
#include "access/mongo/MongoTestSupport.h"
#include "shell/core/DataFolder.h"
#include "shell/core/MongoShellText.h"
#include "support/TestPaths.h"
#include "workspaces/mongodb/core/MongoGridFS.h"

namespace {

namespace fs = std::filesystem;

TEST(GridFSSizes, UnitsAndTheRegionalSeparator) {
  const RegionalFormat saved = regionalFormat();
  // The regional format is shared state, so the test saves it first and puts it back at the end.
  // The loop uses EXPECT rather than ASSERT, because an early return would leave the comma
  // separator set for later tests.
  setRegionalFormat({"d.M.yyyy", "hh:mm:ss", ','});
  // The values sit on the unit borders: 1023 is still bytes while 1024 turns to KB. 1536 / 1024
  // gives "1,5", and 10486 bytes over one MB is about 1.01, so two decimals are shown and trailing
  // zeros are dropped.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 Bytes"},         {1023, "1023 Bytes"},     {1024, "1 KB"},
      {1536, "1,5 KB"},       {1048576, "1 MB"},        {1048576 + 10486, "1,01 MB"},
      {int64_t{3} << 30, "3 GB"}, {(int64_t{5} << 30) / 4, "1,25 GB"},
  };
  for (const auto& [length, text] : cases) EXPECT_EQ(gridFSSizeText(length), text) << length;
  setRegionalFormat(saved);
}

TEST(GridFSLengths, SixtyFourBitsFromTwoGibibytesOn) {
  const std::tuple<int64_t, uint16_t, int64_t> cases[] = {
      {0, varInteger, 0},
      {INT32_MAX, varInteger, INT32_MAX},
      {int64_t{INT32_MAX} + 1, varInt64, int64_t{INT32_MAX} + 1},
      {int64_t{5} << 32, varInt64, int64_t{5} << 32},
  };
  for (const auto& [length, kind, value] : cases) {
    // A length keeps the 32-bit kind up to and including INT32_MAX. The kind is compared as well
    // as the value, because asInt64 alone would read the same number from either kind.
    const Variant v = gridFSLengthValue(length);
    EXPECT_EQ(v.kind(), kind) << length;
    EXPECT_EQ(v.asInt64(), value) << length;
  }
}

TEST(GridFSLocalNames, OnlyTheLastComponentCleaned) {
  // Both slashes and backslashes separate components, and control characters are dropped. A last
  // component that is empty or ".." gives the fixed name "GridFSFile". The literal "\x01" is split
  // from "a" because a hex escape would otherwise swallow the "a" as a further digit.
  const std::pair<std::string, std::string> cases[] = {
      {"../../etc/x", "x"},          {"C:\\Users\\me\\report.pdf", "report.pdf"},
      {"a/..", "GridFSFile"},         {"", "GridFSFile"},
      {"dir/", "GridFSFile"},         {"n\x01" "a\nme.txt", "name.txt"},
      {"plain.bin", "plain.bin"},
  };
  for (const auto& [stored, local] : cases) EXPECT_EQ(gridFSLocalFileName(stored), local) << stored;
}

// Fixture that points the data folder into a temporary folder of its own through the process
// environment, so downloads without a target path stay inside it. The variable is unset again
// after each test.
class GridFS : public mongotest::MongoPeerTest {
 protected:
  void SetUp() override {
    mongotest::MongoPeerTest::SetUp();
    ::setenv("RUDO_DATA_DIR", (tmp.path() / "common").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("RUDO_DATA_DIR");
    mongotest::MongoPeerTest::TearDown();
  }
  // Writes a file of the given size and returns its whole path, which the uploads then store as
  // the file name. The name may contain folders, which are created. The bytes repeat every 251
  // positions, which does not divide the chunk size of 261120, so chunks joined in the wrong order
  // or at a wrong offset would change the content.
  std::string makeFile(const std::string& name, size_t size) {
    const fs::path path = tmp.path() / name;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 31 + 7) % 251));
    return path.string();
  }
  static std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // Reads all matching documents sorted by "n", which puts the chunks of one file in sequence.
  // Entries of "fs.files" have no "n", so their order must not be relied on.
  std::vector<IBSONObject> all(const char* collection, IBSONObject query = TBSONObject::Create()) {
    std::vector<IBSONObject> docs;
    IMongoDBCursor c = db->GetCollection(collection)->Find(query)->Sort(TBSONObject::NewFrom("n", 1));
    while (c->HasNext()) docs.push_back(c->Next());
    return docs;
  }
  rudo::test::TempDir tmp;
};

TEST_F(GridFS, UploadsInChunksWithTheServersMd5AndDownloadsBack) {
  // The sizes surround one chunk of 261120 bytes: nothing stores no chunk, exactly one chunk's
  // worth stores one, and a single byte more starts a second.
  const std::pair<const char*, size_t> files[] = {{"empty.bin", 0}, {"one.bin", 261120}, {"two.bin", 261121}};
  const int chunks[] = {0, 1, 2};
  ASSERT_EQ(createGridFSChunkIndex(*db), "");
  for (size_t f = 0; f < 3; ++f) {
    const std::string path = makeFile(files[f].first, files[f].second);
    std::string id;
    ASSERT_EQ(uploadGridFSFile(mongo, dbName, path, &id), "") << path;
    // The md5 is a separate step that needs the id returned by the upload, which is why "md5"
    // comes last among the entry's members below.
    ASSERT_EQ(recordGridFSFileMD5(*db, path, id), "");
    std::vector<IBSONObject> entries = all("fs.files", TBSONObject::NewFrom("filename", path));
    ASSERT_EQ(entries.size(), 1u);
    const IBSONObject& e = entries[0];
    std::vector<std::string> names;
    for (int i = 0; i < e->Count(); ++i) names.push_back(e->GetItem(i)->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"_id", "filename", "length", "chunkSize", "uploadDate", "md5"}));
    EXPECT_EQ(e->Find("length")->ValueType(), bvtInteger);
    EXPECT_EQ(e->Find("length")->GetAsInt64(), static_cast<int64_t>(files[f].second));
    EXPECT_EQ(e->Find("chunkSize")->GetAsInteger(), 261120);
    EXPECT_EQ(e->GetOid()->GetOID(), id);
    const std::string bytes = readAll(path);
    EXPECT_EQ(e->Find("md5")->GetAsString(),
              QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString());
    std::vector<IBSONObject> stored = all("fs.chunks", TBSONObject::NewFrom("files_id", e->GetOid()));
    // This must be an ASSERT, since the next line indexes the second chunk. With 261121 bytes that
    // chunk holds just the one byte left over.
    ASSERT_EQ(static_cast<int>(stored.size()), chunks[f]);
    if (chunks[f] == 2) { EXPECT_EQ(stored[1]->Find("data")->GetAsBSONBinary()->GetSize(), 1); }

    std::string written;
    const std::string target = (tmp.path() / (std::string("back-") + files[f].first)).string();
    ASSERT_EQ(downloadGridFSFile(mongo, dbName, path, id, target, written), "");
    EXPECT_EQ(written, target);
    EXPECT_EQ(readAll(target), bytes);
  }
}

TEST_F(GridFS, ListingSearchesByRegularExpressionAndPages) {
  // The files lie in a folder of a known name: the random temporary folder
  // may end in "b", and "b." would then match "b/" in every path.
  for (const char* name : {"files/a.txt", "files/b.txt", "files/abc", "files/x"})
    ASSERT_EQ(uploadGridFSFile(mongo, dbName, makeFile(name, 10)), "");
  std::string error;
  // The numbers are the files to skip and the page size; the flag after them asks for all
  // remaining files.
  std::vector<TGridFSFileRow> rows = listGridFSFiles(*db, "", 0, 100, false, error);
  ASSERT_EQ(rows.size(), 4u) << error;
  EXPECT_EQ(rows[0].sizeText, "10 Bytes");
  EXPECT_EQ(rows[0].oid.size(), 24u);
  EXPECT_TRUE(rows[0].uploadDate.isDateTime());
  // "." matches any character: "abc" holds none, yet matches "b." as "b.txt"
  // does. The stored names are whole paths: the pattern stays within the last
  // component, since the temporary folder's name may hold a "b" too.
  EXPECT_EQ(listGridFSFiles(*db, "b.[^/]*$", 0, 100, false, error).size(), 2u);
  // Blanks around the pattern are ignored: left in, they would match none of these paths, yet both
  // ".txt" files are found.
  EXPECT_EQ(listGridFSFiles(*db, " \\.txt$ ", 0, 100, false, error).size(), 2u);
  // A page size of 0 appends one file per listing; "last" lists all that remain.
  std::vector<TGridFSFileRow> page = listGridFSFiles(*db, "", 0, 0, false, error);
  ASSERT_EQ(page.size(), 1u);
  page = listGridFSFiles(*db, "", 1, 0, false, error);
  ASSERT_EQ(page.size(), 1u);
  // Skipping one file must give the second row of the full listing, so successive listings need a
  // stable order to neither repeat nor miss a file.
  EXPECT_EQ(page[0].fileName, rows[1].fileName);
  // With the flag set the page size of 0 no longer limits the result: four files less the one
  // skipped leaves three.
  EXPECT_EQ(listGridFSFiles(*db, "", 1, 0, true, error).size(), 3u);
  // A pattern without matches gives an empty list and no error text, so callers must look at the
  // error to tell it from a failure.
  EXPECT_TRUE(listGridFSFiles(*db, "nothing", 0, 10, false, error).empty());
  EXPECT_TRUE(error.empty());
}

TEST_F(GridFS, ADownloadIntoTheDataFolderKeepsTheLastComponentPrivate) {
  const std::string path = makeFile("source", 1000);
  std::string id;
  ASSERT_EQ(uploadGridFSFile(mongo, dbName, path, &id), "");
  // The upload stores the real path, so the entry is renamed afterwards with "$set", which leaves
  // its other members and its chunks as they are.
  db->GetCollection("fs.files")->Update(TBSONObject::NewFrom("_id", TBSONObjectId::NewFromOID(id)),
                                        TBSONObject::NewFrom("$set", TBSONObject::NewFrom("filename", "../../etc/x")));
  // Whatever the umask: the file for the user alone, in the data folder's
  // private "data" folder; a saved copy as well.
  for (const mode_t mask : {022, 077}) {
    SCOPED_TRACE(std::string("umask ").append(std::to_string(mask)));
    // The umask belongs to the whole process, so the previous one is kept and put back at the end
    // of each pass. Mask 022 is the telling case: a file created with the usual 0666 would end up
    // as 0644, not 0600.
    const mode_t old = ::umask(mask);
    std::string written;
    ASSERT_EQ(downloadGridFSFile(mongo, dbName, "../../etc/x", id, std::nullopt, written), "");
    // Both passes expect the same name "x", so the second download replaces the first one's file
    // instead of choosing another name.
    EXPECT_EQ(fs::path(written), fs::path(getDataFolder()) / "data" / "x");
    struct stat st {};
    ASSERT_EQ(::stat(written.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((getDataFolder() + "data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(readAll(written), readAll(path));
    const std::string target = (tmp.path() / (std::string("saved-").append(std::to_string(mask)))).string();
    ASSERT_EQ(downloadGridFSFile(mongo, dbName, "../../etc/x", id, target, written), "");
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::umask(old);
  }
}

TEST_F(GridFS, AMissingChunkIsReportedAndLeavesNoFile) {
  // Two full chunks and five bytes make chunks 0, 1 and 2. Removing number 1 leaves a gap in the
  // middle, with the first and the last chunk still there.
  const std::string path = makeFile("three", 261120 * 2 + 5);
  std::string id;
  ASSERT_EQ(uploadGridFSFile(mongo, dbName, path, &id), "");
  IBSONObject middle = TBSONObject::NewFrom("files_id", TBSONObjectId::NewFromOID(id));
  middle->Put("n", 1);
  db->GetCollection("fs.chunks")->Remove(middle);
  std::string written;
  const std::string error = downloadGridFSFile(mongo, dbName, path, id, std::nullopt, written);
  EXPECT_NE(error.find("is incomplete"), std::string::npos) << error;
  EXPECT_TRUE(written.empty());
  // The first chunk could be read before the gap shows, so this checks that no partial file
  // remains under the final name.
  EXPECT_FALSE(fs::exists(fs::path(getDataFolder()) / "data" / "three"));
  std::string md5Error;
  // On failure the md5 comes back empty and the server's message goes to the error argument.
  EXPECT_EQ(gridFSFileMD5(*db, id, md5Error), "");
  EXPECT_EQ(md5Error, "Error Code: 10040\rError Message: chunks out of order");
}

TEST_F(GridFS, AFailedChunkWriteRemovesTheFileAndAFailedRemovalKeepsIt) {
  // A unique index on "n" alone refuses the second chunk of a second file.
  IBSONObject spec = TBSONObject::NewFrom("ns", dbName + ".fs.chunks");
  // Normally "n" repeats from file to file. Here the first file takes 0 and 1, so the second file,
  // whose ten bytes need only chunk 0, collides at once.
  spec->Put("key", TBSONObject::NewFrom("n", 1));
  spec->Put("name", "n_1");
  spec->Put("unique", true);
  db->GetCollection("system.indexes")->Insert(spec);
  ASSERT_EQ(uploadGridFSFile(mongo, dbName, makeFile("first", 261121)), "");
  const std::string error = uploadGridFSFile(mongo, dbName, makeFile("second", 10));
  EXPECT_EQ(error.rfind("Error Code: 11000\rError Message: E11000", 0), 0u) << error;
  EXPECT_EQ(all("fs.files").size(), 1u);
  // Both remaining chunks belong to the first file: cleaning up after the failed upload must not
  // touch other files.
  EXPECT_EQ(all("fs.chunks").size(), 2u);

  // Chunks in a capped collection cannot be removed: the entry stays.
  mongo.dropDatabase(dbName);
  // The collection has to be created before the upload, because a first insert would create it as
  // an ordinary one. Dropping the database also removed the unique index from above.
  IBSONObject capped = TBSONObject::NewFrom("create", "fs.chunks");
  capped->Put("capped", true);
  capped->Put("size", 10000000);
  ASSERT_EQ(getCommandErrorText(db->RunCommand(capped)), "");
  std::string id;
  ASSERT_EQ(uploadGridFSFile(mongo, dbName, makeFile("kept", 5), &id), "");
  EXPECT_NE(removeGridFSFile(mongo, dbName, id).find("cannot remove from a capped collection"), std::string::npos);
  // The entry must outlive a failed chunk removal; without it the chunks left behind would no
  // longer belong to any listed file.
  EXPECT_EQ(all("fs.files").size(), 1u);

  // Dropping the database gets rid of the capped collection, so the next upload creates an
  // ordinary one from which chunks can be removed.
  mongo.dropDatabase(dbName);
  ASSERT_EQ(uploadGridFSFile(mongo, dbName, makeFile("gone", 5), &id), "");
  EXPECT_EQ(removeGridFSFile(mongo, dbName, id), "");
  EXPECT_TRUE(all("fs.files").empty());
  EXPECT_TRUE(all("fs.chunks").empty());
}

}  // namespace
