/*
 * Exercises the list of saved database connections: how a JSON description becomes a row of
 * columns, how the model changes its rows, and how the list goes through the codec to a file and
 * back. A read replaces the model's rows; a failed one leaves them empty and sets loadFailed, and
 * the next write depends on that state to protect the file already on disk. The last test covers
 * the window captions and tab images made for the same kinds of connection.
 */
#include <QAbstractItemModelTester>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ShellEnv.h"
#include "platform/crypto/TCodec.h"
#include "shell/core/DBWindowCaption.h"
#include "shell/core/TConnListModel.h"

namespace {

namespace fs = std::filesystem;

const std::string kOracle = R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"ORCL"})";
// The blanks inside host, database and user matter: the list's first column drops them
// (db1@shop/ann), while the window caption and the stored description keep them.
const std::string kMongo =
    R"({"dbtype":"MongoDB","host":" db1 ","port":27017,"database":" shop ","user":" ann ","password":"x","mechanism":"SCRAM-SHA-1","authdb":"admin"})";
const std::string kCouchbase =
    R"({"dbtype":"Couchbase","host":"cb.local","port":8091,"restport":8092,"protocol":"https"})";

// Binary mode keeps the sealed bytes unchanged for comparison. A file that cannot be opened reads
// as an empty string.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the bytes can be read back by the
// next line. An existing file is overwritten.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class ConnList : public ShellEnv {
 protected:
  TCodec codec{"list password"};
  std::string path() const { return connListPath(); }
};

TEST(ConnListRow, ColumnsAreDerivedFromTheDescription) {
  struct Case {
    std::string description;
    TConnListRow row;
  };
  // The first column is user@database for Oracle, host@database/user for MongoDB and the bare host
  // in the Couchbase and HBase cases. A port of 9090.0 shows as 9090. The last column holds the
  // description, trimmed only at its outer ends, and is the only one filled when the text is not
  // JSON.
  const std::vector<Case> cases = {
      {kOracle, {"scott@ORCL", "", "Oracle", "", kOracle}},
      {kMongo, {"db1@shop/ann", "27017", "MongoDB", "", kMongo}},
      {kCouchbase, {"cb.local", "8091", "Couchbase", "", kCouchbase}},
      {R"({"dbtype":" HBase ","host":" hb ","port":9090.0,"infoport":60010,"encoding":"Default"})",
       {"hb", "9090", "HBase", "",
        R"({"dbtype":" HBase ","host":" hb ","port":9090.0,"infoport":60010,"encoding":"Default"})"}},
      {"  " + kCouchbase + "\n", {"cb.local", "8091", "Couchbase", "", kCouchbase}},
      {"not json", {"", "", "", "", "not json"}},
  };
  for (const Case& c : cases) EXPECT_EQ(connListRow(c.description), c.row) << c.description;
}

TEST_F(ConnList, ModelKeepsTheRowsInOrderOfCreation) {
  TConnListModel list;
  // The tester follows the model's signals and ends the program at the first broken model rule, so
  // it is attached before any row is added.
  QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(list.appendConnection(kOracle), 0);
  EXPECT_EQ(list.appendConnection(kMongo), 1);
  EXPECT_EQ(list.appendConnection(kCouchbase), 2);
  EXPECT_EQ(list.columnCount(), 5);
  EXPECT_EQ(list.headerData(2, Qt::Horizontal).toString(), "Database Type");
  EXPECT_EQ(list.data(list.index(1, colHost)).toString(), "db1@shop/ann");
  EXPECT_FALSE(list.flags(list.index(0, 0)) & Qt::ItemIsEditable);

  list.setConnection(0, kCouchbase);
  EXPECT_EQ(list.rows()[0], connListRow(kCouchbase));
  // With row 1 gone, the Couchbase row moves up from index 2 to 1. Indexes past the end are
  // harmless: removing does nothing and reading gives an empty text.
  list.removeConnection(1);
  list.removeConnection(7);  // no such row
  ASSERT_EQ(list.rowCount(), 2);
  EXPECT_EQ(list.connection(1), kCouchbase);
  EXPECT_EQ(list.connection(5), "");
}

TEST_F(ConnList, SaveAndLoadRoundTripThroughTheCodec) {
  TConnListModel saved;
  saved.appendConnection(kOracle);
  saved.appendConnection(kMongo);
  saved.appendConnection(R"({"dbtype":"CouchDB","host":"ünïcode","port":5984})");
  ASSERT_EQ(writeConnListFile(saved, path(), codec), "");

  const std::string sealed = fileBytes(path());
  EXPECT_EQ(sealed.find("scott"), std::string::npos);  // nothing in the clear
  // Decrypting and parsing by hand must give the same rows, which shows that the file is nothing
  // but the list's text sealed by the codec.
  EXPECT_EQ(connListFromText(codec.decrypt(sealed)), saved.rows());
  // Only the list file is left in the folder: no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path()).parent_path()), fs::directory_iterator()),
            1);

  TConnListModel loaded;
  loaded.appendConnection(kCouchbase);  // reading replaces what was there
  EXPECT_EQ(readConnListFile(loaded, path(), codec), "");
  EXPECT_EQ(loaded.rows(), saved.rows());
  EXPECT_FALSE(loaded.loadFailed());

  // An emptied list writes an empty file list.
  loaded.clear();
  ASSERT_EQ(writeConnListFile(loaded, path(), codec), "");
  // The model saved still holds three rows here, so the count of 0 shows that an empty list read
  // from a file replaces them too.
  EXPECT_EQ(readConnListFile(saved, path(), codec), "");
  EXPECT_EQ(saved.rowCount(), 0);
}

TEST_F(ConnList, AMissingFileIsAnEmptyList) {
  TConnListModel list;
  list.appendConnection(kOracle);
  // The row added above disappears without a message, and loadFailed stays false, unlike with an
  // empty file, which counts as damaged.
  EXPECT_EQ(readConnListFile(list, path(), codec), "");
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_FALSE(list.loadFailed());
}

TEST_F(ConnList, ADamagedFileIsReportedAndLeftUntouched) {
  TConnListModel good;
  good.appendConnection(kOracle);
  ASSERT_EQ(writeConnListFile(good, path(), codec), "");
  std::string flipped = fileBytes(path());
  // Flips the lowest bit of one byte and keeps the length, so only the content can give the damage
  // away. The sealed list must be longer than 30 bytes for this index.
  flipped[30] = static_cast<char>(flipped[30] ^ 0x01);

  // Each case brings its own codec for reading, so an intact file can also be read with the wrong
  // password.
  struct Case {
    const char* what;
    std::string bytes;
    TCodec reader;
  };
  // The cases "not a list" and "not json" are sealed with the right password: they decrypt, and
  // the content itself has to be rejected, such as a row of three columns where the list has five.
  const std::vector<Case> cases = {
      {"altered byte", flipped, codec},
      {"other password", fileBytes(path()), TCodec("another password")},
      {"truncated", fileBytes(path()).substr(0, 20), codec},
      {"not a list", codec.encrypt(R"({"rows":[["only","three","columns"]]})"), codec},
      {"not json", codec.encrypt("hello"), codec},
      {"empty file", "", codec},
  };
  for (const Case& c : cases) {
    writeBytes(path(), c.bytes);
    TConnListModel list;
    EXPECT_NE(readConnListFile(list, path(), c.reader), "") << c.what;
    EXPECT_EQ(list.rowCount(), 0) << c.what;
    EXPECT_TRUE(list.loadFailed()) << c.what;

    // Saving the empty list of a failed load writes nothing.
    EXPECT_EQ(writeConnListFile(list, path(), codec), "") << c.what;
    // The write reports success although it skips the file, so only comparing the bytes shows that
    // nothing was replaced.
    EXPECT_EQ(fileBytes(path()), c.bytes) << c.what;
  }
}

TEST_F(ConnList, AListAddedToAfterAFailedLoadKeepsTheUnreadableFileAside) {
  writeBytes(path(), "damaged once");
  TConnListModel list;
  ASSERT_NE(readConnListFile(list, path(), codec), "");
  list.appendConnection(kMongo);
  ASSERT_EQ(writeConnListFile(list, path(), codec), "");
  EXPECT_EQ(fileBytes(path() + ".unreadable"), "damaged once");
  // A successful write ends the failed state, so later writes treat the file as an ordinary list
  // again.
  EXPECT_FALSE(list.loadFailed());
  TConnListModel back;
  ASSERT_EQ(readConnListFile(back, path(), codec), "");
  EXPECT_EQ(back.rows(), list.rows());

  // A second unreadable file does not replace the first one kept aside.
  writeBytes(path(), "damaged twice");
  // This failed read empties the list again, so the write below stores the Oracle row alone.
  ASSERT_NE(readConnListFile(list, path(), codec), "");
  list.appendConnection(kOracle);
  ASSERT_EQ(writeConnListFile(list, path(), codec), "");
  EXPECT_EQ(fileBytes(path() + ".unreadable"), "damaged once");
  EXPECT_EQ(fileBytes(path() + ".unreadable.2"), "damaged twice");
}

TEST_F(ConnList, AFailedWriteIsReported) {
  // A regular file stands where the list's folder would have to be, so the path below it cannot be
  // created.
  const fs::path blocker = tmp.path() / "blocker";
  writeBytes(blocker.string(), "a file where the folder should be");
  TConnListModel list;
  list.appendConnection(kOracle);
  EXPECT_NE(writeConnListFile(list, (blocker / "connlist.dat").string(), codec), "");
  EXPECT_NE(writeConnListFile(list, path(), TCodec()), "");  // a codec without password
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_EQ(list.rowCount(), 1);  // the rows stay
}

TEST_F(ConnList, FindComparesWholeTextsIgnoringCase) {
  TConnListModel list;
  list.appendConnection(kOracle);
  list.appendConnection(kMongo);
  list.appendConnection(kMongo);
  // Upper-casing changes the JSON keys as well as the values, so a match shows that the raw texts
  // are compared and not the parsed fields. The cast to unsigned char is needed because toupper is
  // undefined for negative values.
  std::string upper = kMongo;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The same text is in rows 1 and 2, and the first match wins.
  EXPECT_EQ(connListFind(list, kMongo), 1);
  EXPECT_EQ(connListFind(list, upper), 1);
  EXPECT_EQ(connListFind(list, kOracle), 0);
  EXPECT_EQ(connListFind(list, " " + kOracle), -1);  // white space counts
  EXPECT_EQ(connListFind(list, kOracle.substr(0, 20)), -1);
  EXPECT_EQ(connListFind(list, kCouchbase), -1);
  EXPECT_EQ(connListFind(TConnListModel(), kOracle), -1);
}

TEST(DBWindowCaption, CaptionsImagesAndUsableDescriptions) {
  struct Case {
    std::string kind, description, caption;
    int image;
  };
  // The port is reduced to a whole number: 9160.4 gives 9160, the string "9090" gives 9090 and a
  // missing port gives 0. Oracle shows user@database and no port.
  const std::vector<Case> cases = {
      {"MongoDB", kMongo, "MongoDB ::  db1 :27017", 37},
      {"Oracle", kOracle, "Oracle :: scott@ORCL", 91},
      {"Cassandra", R"({"dbtype":"Cassandra","host":"c1","port":9160.4})", "Cassandra :: c1:9160", 38},
      {"HBase", R"({"dbtype":"HBase","host":"h","port":"9090"})", "HBase :: h:9090", 39},
      {"CouchDB", R"({"dbtype":"CouchDB","host":"couch"})", "CouchDB :: couch:0", 40},
      {"Couchbase", kCouchbase, "Couchbase :: cb.local:8091", 41},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dbWindowCaption(c.kind, c.description), c.caption) << c.kind;
    EXPECT_EQ(dbWindowTabImage(c.kind), c.image) << c.kind;
  }
  // A kind without a tab image gives -1.
  EXPECT_EQ(dbWindowTabImage("JSON File"), -1);
  EXPECT_TRUE(isUsableConnection(kOracle));
  // Refused are an empty object, even with blanks in it, JSON that is no object, an empty text and
  // broken JSON.
  for (const char* bad : {"{}", " { } ", "[1]", "\"text\"", "", "{"})
    EXPECT_FALSE(isUsableConnection(bad)) << bad;
}

}  // namespace
