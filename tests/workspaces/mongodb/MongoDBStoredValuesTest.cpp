// What the user did not touch stays as stored: the JSON document view and a
// post, rows of the Query Data page from the shell's output, a collection
// with a document the client cannot decode behind a 2.x count answer, and a
// collection's JSON export imported again; against the test server, through
// the MongoDB window on the offscreen platform.

#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QByteArray>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "MongoEditCorpusRecords.h"
#include "MongoWindowEnv.h"
#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONCode.h"
#include "access/bson/BSONItem.h"
#include "access/bson/BSONObjectId.h"
#include "access/bson/BSONRegEx.h"
#include "access/bson/BSONStream.h"
#include "access/bson/BSONSymbol.h"
#include "access/bson/BSONTimeStamp.h"
#include "access/bson/Base64.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/MongoEncoder.h"
#include "access/bson/RegionalFormat.h"
#include "access/mongo/CommandResult.h"
#include "shell/core/CellTyping.h"
#include "shell/core/JsonGrid.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmJSON.h"
#include "support/CellEditing.h"
#include "support/EditorTyping.h"
#include "support/NextModal.h"
#include "workspaces/mongodb/TMongoJsonCommands.h"
#include "workspaces/mongodb/core/MongoGridEdit.h"

namespace {

namespace fs = std::filesystem;

// A document's bytes as the codec writes them: equal bytes, equal types and values.
std::string bytesOf(const IBSONObject& doc) {
  TBSONStream stream;
  IMongoEncoder encoder = TMongoEncoderFactory::DefaultEncoder();
  encoder->SetBuffer(&stream);
  encoder->Encode(doc);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.size()));
}

IBSONBinary binaryOf(const std::string& bytes, int subType = 0) {
  IBSONBinary bin = TBSONBinary::CreateAnySubType(subType);
  bin->GetStream().Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bin;
}

class MongoStoredValues : public MongoWindowEnv {
 protected:
  void TearDown() override {
    ::unsetenv("STANDIN_FIND");
    JsonFormHooks::setFileChooser(std::move(previousChooser));
    MongoWindowEnv::TearDown();
  }
  // The shown row whose "_id" cell reads `id`.
  GridRow* rowWithId(GridModel* g, const std::string& id) {
    const int c = col(g, "_id");
    for (int i = 0; i < g->rowCount(QModelIndex()); ++i)
      if (cellTextOf(shown(g, i)->value(c)) == id) return shown(g, i);
    return nullptr;
  }
  IBSONObject stored(const Variant& id) { return people->FindOne(TBSONObject::NewFrom("_id", id)); }
  static bool gone(const IBSONObject& doc) { return !doc || doc->Count() == 0; }
  int messagesHolding(const QString& part) const {
    int n = 0;
    for (const QString& t : texts()) n += t.contains(part);
    return n;
  }
  // Posts the window's changes as the user does, the question answered yes.
  void postChanges() {
    answer = true;
    messages.clear();
    w->bPostChanges->click();
    EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
  }
  // Exports the collection as the user does, all attributes, into the file.
  void exportPeople(const fs::path& file) {
    previousChooser = JsonFormHooks::setFileChooser([this](const TFileChoice&) { return chosen; });
    auto* commands = w->findChild<TMongoJsonCommands*>();
    ASSERT_NE(commands, nullptr);
    w->bSaveToJSON->click();
    chosen = QString::fromStdString(file.string());
    commands->eJSONFileButtonClick();
    messages.clear();
    commands->popupSaveToJSONButtonClick(1);
  }

  JsonFormHooks::FileChooser previousChooser;
  QString chosen;
};

// Every kind of value a document view shows as text, at the top level, in a
// sub-document and in a list, with members whose names differ only in case.
IBSONObject richDocument() {
  const Variant when = Variant::fromDateTime(encodeDateTime(2024, 3, 5, 14, 7, 9, 123));
  IBSONObject sub = jsonTextToBson(R"({"k": 1, "K": "two"})", true);
  sub->Put("when", when);
  sub->Put("oid", TBSONObjectId::NewFromOID("5a1b2c3d4e5f60718293a4b5"));
  sub->Put("bin", binaryOf(std::string("\x01\x02\xff", 3)));
  sub->Put("i32", 7);
  sub->Put("i64", int64_t{1} << 40);
  sub->Put("d", 2.125);
  IBSONArray list = TBSONArray::NewFromValues({Variant(1), Variant("x"), when});
  list->Put(Variant(TBSONObject::NewFrom("at", when)->Put("small", 3)));
  IBSONObject doc = jsonTextToBson(R"({"_id": 10, "tw": 1, "TW": 2})", true);
  doc->Put("_id", 10);
  doc->Put("name", "rich");
  doc->Put("when", when);
  doc->Put("i32", 5);
  doc->Put("i64", int64_t{1} << 40);
  doc->Put("d", 0.1);
  doc->Put("oid", TBSONObjectId::NewFromOID("0123456789abcdef01234567"));
  doc->Put("bin", binaryOf("bytes"));
  doc->Put("sub", sub);
  doc->Put("list", list);
  return doc;
}

TEST_F(MongoStoredValues, JsonViewAndPostLeaveWhatTheUserDidNotChange) {
  const IBSONObject rich = richDocument();
  const std::string original = bytesOf(rich);
  people->Insert(rich);
  w->cbMongoCollectionChange(w->bRefresh);
  GridModel* g = w->gridView;
  GridRow* row = rowWithId(g, "10");
  ASSERT_NE(row, nullptr);

  // Viewed, OK without an edit: nothing is marked, there is nothing to post,
  // and the stored bytes are the same.
  focus(g, row, "name");
  whenViewer(nullptr);
  w->bJSONView->click();
  EXPECT_TRUE(g->changeList().empty());
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(bytesOf(stored(10)), original);

  // One member of the sub-document and one at the top changed in the viewer:
  // those two change, everything else keeps its stored type and value.
  row = rowWithId(g, "10");
  focus(g, row, "name");
  bool edited = false;
  whenViewer([&edited](TfrmViewJSON* v) {
    QString text = v->memoJSON->toPlainText();
    const QString before = text;
    text.replace(QRegularExpression(QStringLiteral("\"i32\": *7")), QStringLiteral("\"i32\":8"));
    text.replace(QRegularExpression(QStringLiteral("\"name\": *\"rich\"")), QStringLiteral("\"name\":\"renamed\""));
    edited = text.count(QStringLiteral("renamed")) == 1 && text != before;
    v->memoJSON->setPlainText(text);
  });
  w->bJSONView->click();
  ASSERT_TRUE(edited);
  // The row viewed again is found by its "_id" (the first OK wrote it back as a number).
  EXPECT_EQ(status(g, rowWithId(g, "10")), kStatusChanged);
  messages.clear();
  w->bPostChanges->click();
  EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
  IBSONObject after = stored(10);
  ASSERT_FALSE(gone(after));
  EXPECT_EQ(after->Find("name")->GetAsString(), "renamed");
  IBSONObject sub = after->Find("sub")->GetAsBSONObject();
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->Find("i32")->GetAsInt64(), 8);
  // Put back by hand, the document is the original byte for byte.
  after->Put("name", "rich");
  sub->Put("i32", 7);
  EXPECT_EQ(bytesOf(after), original);
}

TEST_F(MongoStoredValues, QueryDataRowsAreWrittenByTheirStoredId) {
  const std::string a = "5f0000000000000000000001", b = "5f0000000000000000000002", c = "5f0000000000000000000003";
  people->Insert(TBSONObject::NewFrom("_id", TBSONObjectId::NewFromOID(a))->Put("name", "qa"));
  people->Insert(TBSONObject::NewFrom("_id", TBSONObjectId::NewFromOID(b))->Put("name", "qb"));
  // The shell prints the ObjectIds wrapped; the third document is not stored (any more).
  const std::string shell = "{ \"_id\" : ObjectId(\"" + a + "\"), \"name\" : \"qa\" }\\n{ \"_id\" : ObjectId(\"" + b +
                            "\"), \"name\" : \"qb\" }\\n{ \"_id\" : ObjectId(\"" + c + "\"), \"name\" : \"qc\" }";
  ::setenv("STANDIN_FIND", shell.c_str(), 1);
  w->pc->setCurrentWidget(w->tsQuery);
  w->mQuery->setPlainText("db.people.find()");
  w->bRunClick();
  GridModel* g = w->gridQuery;
  ASSERT_EQ(gridRowCount(g), 3);

  type(g, rowWithId(g, a), "name", "qa2");
  focus(g, rowWithId(g, b), "name");
  w->bDelRec1->click();
  answer = true;
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
  ASSERT_FALSE(gone(stored(TBSONObjectId::NewFromOID(a))));
  EXPECT_EQ(stored(TBSONObjectId::NewFromOID(a))->Find("name")->GetAsString(), "qa2");
  EXPECT_TRUE(gone(stored(TBSONObjectId::NewFromOID(b))));
  EXPECT_EQ(people->Count(), 4);  // three of the fixture's and "qa"

  // The vanished document: neither its change nor its removal passes as done.
  const Variant vanished(TBSONObjectId::NewFromOID(c));
  GridRow* rc = rowWithId(g, c);
  type(g, rc, "name", "qc2");
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messagesHolding(QString::fromStdString(mongoDocumentGoneText(vanished))), 1);
  EXPECT_EQ(status(g, rc), kStatusChanged);
  EXPECT_TRUE(w->bPostChanges1->isEnabled());
  w->bUndoChanges1->click();
  rc = rowWithId(g, c);
  focus(g, rc, "name");
  w->bDelRec1->click();
  messages.clear();
  w->bPostChanges1->click();
  EXPECT_EQ(messagesHolding(QString::fromStdString(mongoDocumentNotRemovedText(vanished))), 1);
  EXPECT_EQ(status(g, rc), kStatusDeleted);
  EXPECT_EQ(people->Count(), 4);
}

TEST_F(MongoStoredValues, AnUndecodableDocumentIsSkippedByBrowsePagingAndExport) {
  // Ten documents, the fifth nested deeper than the client decodes, counted
  // by a server that answers "n" as a double.
  TMongoDB* database = client.getDB(dbName);
  database->RunCommand(TBSONObject::NewFrom("drop", "people"));
  database->RunCommand(TBSONObject::NewFrom("rudoTestCountAsDouble", 1));
  for (int i = 0; i < 10; ++i) {
    if (i == 4)
      database->RunCommand(TBSONObject::NewFrom("rudoTestDeepDocument", "people")->Put("_id", i)->Put("depth", 250));
    else
      people->Insert(TBSONObject::NewFrom("_id", i)->Put("name", std::string("n").append(std::to_string(i))));
  }
  ASSERT_EQ(people->Count(), 10);

  w->seRowLimit->setValue(4);
  messages.clear();
  w->cbMongoCollectionChange(w->bRefresh);
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 4 of total 10 documents loaded. ");
  w->cbMongoCollectionChange(w->bNextPage);
  w->cbMongoCollectionChange(w->bNextPage);
  EXPECT_EQ(w->lStatus->text(), "Collection Status :: 9 of total 9 documents loaded. ");
  std::vector<std::string> ids;
  for (int i = 0; i < w->gridView->rowCount(QModelIndex()); ++i)
    ids.push_back(cellTextOf(shown(w->gridView, i)->value(col(w->gridView, "_id"))));
  EXPECT_EQ(ids, (std::vector<std::string>{"0", "1", "2", "3", "5", "6", "7", "8", "9"}));
  EXPECT_EQ(messagesHolding("Document 5 could not be read and was skipped: "), 1) << texts().size();

  // The export writes the nine and says which one it left out.
  exportPeople(tmp.path() / "people.jsn");
  EXPECT_EQ(messagesHolding("Document 5 could not be read and was skipped: "), 1);
  std::ifstream in(chosen.toStdString(), std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  size_t documents = 0;
  for (size_t at = file.find("\"name\""); at != std::string::npos; at = file.find("\"name\"", at + 1)) ++documents;
  EXPECT_EQ(documents, 9u);
  EXPECT_EQ(file.find("level"), std::string::npos);
}

TEST_F(MongoStoredValues, TheCollectionsOwnExportImportsBackAsStored) {
  IBSONObject doc = jsonTextToBson(R"({"_id": 7, "a": 1, "A": "two"})", true);
  doc->Put("bin", binaryOf(std::string("\x00\x01 binary \xfe", 11)));
  doc->Put("sub", jsonTextToBson(R"({"k": "x", "K": "y"})", true)->Put("inner", binaryOf("in")));
  people->Insert(doc);
  w->cbMongoCollectionChange(w->bRefresh);
  exportPeople(tmp.path() / "people.jsn");

  answer = true;
  w->cbMongoCollection->addItem("again");
  w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->count() - 1);
  w->bLoadFromJson->click();
  TMongoCollection* again = client.getDB(dbName)->GetCollection("again");
  ASSERT_EQ(again->Count(), 4);
  IBSONObject back = again->FindOne(TBSONObject::NewFrom("_id", 7));
  ASSERT_FALSE(gone(back));
  // Binary stays binary with its bytes; names that differ only in case stay apart.
  ASSERT_TRUE(back->Find("bin") && back->Find("bin")->GetAsBSONBinary()) << back->AsJson();
  EXPECT_EQ(bytesOf(TBSONObject::NewFrom("v", back->Find("bin")->Value())),
            bytesOf(TBSONObject::NewFrom("v", doc->Find("bin")->Value())));
  // The export lists members from the last; the server puts "_id" first.
  std::vector<std::string> names;
  for (int i = 0; i < back->Count(); ++i) names.push_back(back->GetItem(i)->Name());
  ASSERT_EQ(names, (std::vector<std::string>{"_id", "sub", "bin", "A", "a"}));
  EXPECT_EQ(back->GetItem(3)->GetAsString(), "two");
  EXPECT_EQ(back->GetItem(4)->GetAsInt64(), 1);
  IBSONObject sub = back->Find("sub")->GetAsBSONObject();
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->Count(), 3) << back->AsJson();
  ASSERT_TRUE(sub->Find("inner")) << back->AsJson();
  EXPECT_TRUE(sub->Find("inner")->GetAsBSONBinary());
}


// Under a regional format with a decimal comma and day.month.year dates the
// grid shows numbers and date-times the user's way; what the user did not
// change still reaches the server with its stored type and value, a number
// typed the user's way ("2,5") is that number, and the collection's JSON
// export imported back gives every value with its type.
TEST_F(MongoStoredValues, UnderADecimalCommaEveryValueKeepsItsStoredTypeAndValue) {
  struct FormatGuard {
    RegionalFormat saved = regionalFormat();
    ~FormatGuard() { setRegionalFormat(saved); }
  } guard;
  setRegionalFormat({"d.M.yyyy", "HH:mm:ss", ','});
  IBSONObject doc = TBSONObject::NewFrom("_id", 20);
  doc->Put("name", "values");
  for (const auto& [name, value] : std::vector<std::pair<const char*, double>>{
           {"d", 1.5}, {"neg", -0.25}, {"tiny", 1e-7}, {"big", 1e20}, {"sum", 0.1 + 0.2}, {"whole", 7.0}})
    doc->Put(name, Variant::storedDouble(value));
  doc->Put("i32max", INT32_MAX);
  doc->Put("i32min", INT32_MIN);
  doc->Put("i64max", INT64_MAX);
  doc->Put("i64min", INT64_MIN);
  doc->Put("old", Variant::fromDateTime(encodeDateTime(1850, 2, 3, 4, 5, 6, 789)));
  doc->Put("when", Variant::fromDateTime(encodeDateTime(2024, 4, 3, 10, 0, 0, 250)));
  for (const char* text : {"1,5", "1.5", "3.4.2024", "1,234.5"}) doc->Put(std::string("t") + text, text);
  people->Insert(doc);
  const IBSONObject original = stored(20);
  ASSERT_FALSE(gone(original));
  w->cbMongoCollectionChange(w->bRefresh);
  GridModel* g = w->gridView;

  // Another cell changed and posted: every other member as stored.
  type(g, rowWithId(g, "20"), "name", "changed");
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  IBSONObject after = stored(20);
  ASSERT_FALSE(gone(after));
  EXPECT_EQ(after->Find("name")->GetAsString(), "changed");
  after->Put("name", "values");
  EXPECT_EQ(bytesOf(after), bytesOf(original)) << after->AsJson();

  // A number typed the user's way.
  w->cbMongoCollectionChange(w->bRefresh);
  type(g, rowWithId(g, "20"), "d", "2,5");
  messages.clear();
  w->bPostChanges->click();
  after = stored(20);
  ASSERT_FALSE(gone(after));
  EXPECT_EQ(after->Find("d")->ValueType(), bvtDouble);
  EXPECT_EQ(after->Find("d")->GetAsFloat(), 2.5);
  after->Put("d", Variant::storedDouble(1.5));
  after->Put("name", "values");
  EXPECT_EQ(bytesOf(after), bytesOf(original)) << after->AsJson();

  // The JSON viewer, OK without a change: nothing is written.
  people->Remove(TBSONObject::NewFrom("_id", 20));
  people->Insert(original);
  w->cbMongoCollectionChange(w->bRefresh);
  focus(g, rowWithId(g, "20"), "name");
  whenViewer(nullptr);
  w->bJSONView->click();
  EXPECT_TRUE(g->changeList().empty());
  // The viewer, one change: only that member changes.
  focus(g, rowWithId(g, "20"), "name");
  whenViewer([](TfrmViewJSON* v) {
    QString text = v->memoJSON->toPlainText();
    text.replace(QRegularExpression(QStringLiteral("\"name\": *\"values\"")), QStringLiteral("\"name\":\"seen\""));
    v->memoJSON->setPlainText(text);
  });
  w->bJSONView->click();
  messages.clear();
  w->bPostChanges->click();
  after = stored(20);
  ASSERT_FALSE(gone(after));
  EXPECT_EQ(after->Find("name")->GetAsString(), "seen");
  after->Put("name", "values");
  EXPECT_EQ(bytesOf(after), bytesOf(original)) << after->AsJson();

  // The collection's export imported back: numbers stay numbers.
  people->Remove(TBSONObject::NewFrom("_id", 20));
  people->Insert(original);
  w->cbMongoCollectionChange(w->bRefresh);
  exportPeople(tmp.path() / "people.jsn");
  std::ifstream in(tmp.path() / "people.jsn");
  const std::string exported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  w->cbMongoCollection->addItem("again");
  w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->count() - 1);
  w->bLoadFromJson->click();
  IBSONObject back = client.getDB(dbName)->GetCollection("again")->FindOne(TBSONObject::NewFrom("_id", 20));
  ASSERT_FALSE(gone(back)) << exported;
  // JSON numbers with a decimal point; a whole number comes back as a 64-bit
  // integer (JSON does not tell 7 from 7.0, nor a 32-bit integer from a
  // 64-bit one), every other with its stored type.
  EXPECT_NE(exported.find("\"sum\":0.30000000000000004"), std::string::npos) << exported;
  for (const char* name : {"d", "neg", "tiny", "big", "sum", "whole", "i32max", "i32min", "i64max", "i64min"}) {
    ASSERT_TRUE(back->Find(name)) << name << exported;
    EXPECT_EQ(back->Find(name)->GetAsFloat(), original->Find(name)->GetAsFloat()) << name << "\n" << exported;
    const bool whole = std::string(name) == "whole" || std::string(name).rfind("i32", 0) == 0;
    EXPECT_EQ(back->Find(name)->ValueType(), whole ? bvtInt64 : original->Find(name)->ValueType()) << name;
  }
}

// A value typed over a member read from the server keeps that member's
// stored type whenever the text is a value of that type: a 32-bit integer
// stays one while the number is whole and fits, a double stays a double, a
// text stays a text whatever it reads like, a Boolean, a date-time and an
// ObjectId stay what they are. Where the text is no value of that type, or
// the member has no stored value (a new row, a document without it), the
// rules for typed text apply. Typed with the cell's editor or written by
// the value panel, posted, and read back from the server as bytes.
TEST_F(MongoStoredValues, ATypedValueKeepsTheStoredMembersType) {
  struct FormatGuard {
    RegionalFormat saved = regionalFormat();
    ~FormatGuard() { setRegionalFormat(saved); }
  } guard;
  setRegionalFormat({"yyyy-MM-dd", "HH:mm:ss", '.'});
  const Variant when = Variant::fromDateTime(encodeDateTime(2023, 5, 6, 7, 8, 9));
  const Variant typedWhen = Variant::fromDateTime(encodeDateTime(2024, 1, 2, 10, 11, 12));
  enum Through { Editor, Panel };
  const struct {
    const char* name;
    Variant stored;
    const char* typed;
    Variant expected;
    Through through = Editor;
  } cases[] = {
      {"i32", 5, "6", 6},
      {"i32neg", 5, "-7", -7},
      {"i32big", 5, "3000000000", int64_t{3000000000}},
      {"i32frac", 5, "5.5", Variant::storedDouble(5.5)},
      {"i32abc", 5, "abc", "abc"},
      {"i32panel", 5, "41", 41, Panel},
      {"i64", int64_t{1} << 40, "7", int64_t{7}},
      {"i64frac", int64_t{1} << 40, "1.5", Variant::storedDouble(1.5)},
      {"dbl", Variant::storedDouble(7.5), "8", Variant::storedDouble(8.0)},
      {"dblneg", Variant::storedDouble(7.5), "-0.25", Variant::storedDouble(-0.25)},
      {"dblinf", Variant::storedDouble(7.5), "Infinity", Variant::storedDouble(HUGE_VAL)},
      // A whole number no double holds exactly keeps every digit.
      {"dblwide", Variant::storedDouble(7.5), "9007199254740993", int64_t{9007199254740993}},
      {"txt", "007", "008", "008"},
      {"txtbool", "abc", "true", "true"},
      {"txtdate", "abc", "2024-01-02", "2024-01-02"},
      {"txtnum", "abc", "12", "12"},
      {"txtjson", R"({"a":1})", R"({"a":2})", R"({"a":2})"},
      {"txtpanel", "007", "009", "009", Panel},
      // Blanks the grid does not show stay as stored.
      {"txtpad", "  padded  ", "padded2", "  padded2  "},
      {"flag", true, "false", false},
      {"flagtext", true, "maybe", "maybe"},
      {"when", when, "2024-01-02 10:11:12", typedWhen},
      {"whentext", when, "later", "later"},
      {"ref", TBSONObjectId::NewFromOID("0123456789abcdef01234567"), "0123456789abcdef0123456a",
       TBSONObjectId::NewFromOID("0123456789abcdef0123456a")},
  };
  IBSONObject doc = TBSONObject::NewFrom("_id", 30);
  for (const auto& c : cases) doc->Put(c.name, c.stored);
  people->Insert(doc);
  people->Insert(TBSONObject::NewFrom("_id", 31)->Put("name", "without"));
  const IBSONObject original = stored(30);
  ASSERT_FALSE(gone(original));
  w->cbMongoCollectionChange(w->bRefresh);
  GridModel* g = w->gridView;
  auto typeInto = [&](GridRow* row, const char* caption, const char* text) {
    const QModelIndex at = g->indexOf(row, col(g, caption));
    ASSERT_NE(rudo::test::typeWithoutLeaving(w->tlView, at, QString::fromUtf8(text)), nullptr) << caption;
    QWidget* editor = w->tlView->indexWidget(at);
    QMetaObject::invokeMethod(w->tlView, "commitData", Q_ARG(QWidget*, editor));
    QMetaObject::invokeMethod(w->tlView, "closeEditor", Q_ARG(QWidget*, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
  };
  for (const auto& c : cases) {
    GridRow* row = rowWithId(g, "30");
    ASSERT_NE(row, nullptr);
    if (c.through == Editor) {
      typeInto(row, c.name, c.typed);
    } else {
      w->panelBlob->popupInit(g, row, col(g, c.name));
      w->panelBlob->replaceText(QString::fromUtf8(c.typed));
      w->panelBlob->popupClose();
    }
    ASSERT_EQ(status(g, row), kStatusChanged) << c.name;
  }
  // A member the stored document does not have, and a new document: typed
  // by the rules for typed text.
  typeInto(rowWithId(g, "31"), "i32", "6");
  typeInto(rowWithId(g, "31"), "txt", "008");
  w->bAddRow->click();
  typeInto(shown(g, 0), "_id", "new");
  typeInto(shown(g, 0), "i32", "6");
  typeInto(shown(g, 0), "txt", "007");
  postChanges();

  const IBSONObject after = stored(30);
  ASSERT_FALSE(gone(after));
  IBSONObject expected = TBSONObject::NewFrom("_id", 30);
  for (const auto& c : cases) {
    expected->Put(c.name, c.expected);
    const TBSONItem* item = after->Find(c.name);
    ASSERT_NE(item, nullptr) << c.name;
    EXPECT_EQ(bytesOf(TBSONObject::NewFrom(c.name, item->Value())),
              bytesOf(TBSONObject::NewFrom(c.name, c.expected)))
        << c.name << " typed \"" << c.typed << "\" is stored as " << item->GetValueTypeDesc() << " "
        << TBSONObject::NewFrom(c.name, item->Value())->AsJson();
  }
  EXPECT_EQ(bytesOf(after), bytesOf(expected)) << after->AsJson();
  const IBSONObject without = stored(31);
  ASSERT_FALSE(gone(without));
  EXPECT_EQ(bytesOf(without), bytesOf(TBSONObject::NewFrom("_id", 31)
                                          ->Put("name", "without")
                                          ->Put("i32", int64_t{6})
                                          ->Put("txt", int64_t{8})))
      << without->AsJson();
  const IBSONObject added = stored("new");
  ASSERT_FALSE(gone(added));
  EXPECT_EQ(bytesOf(added),
            bytesOf(TBSONObject::NewFrom("_id", "new")->Put("i32", int64_t{6})->Put("txt", int64_t{7})))
      << added->AsJson();

  // Through the JSON document view: a number keeps the width of the one it
  // replaces, a JSON Boolean over a text is the Boolean the user wrote.
  focus(g, rowWithId(g, "30"), "i32");
  bool edited = false;
  whenViewer([&edited](TfrmViewJSON* v) {
    QString text = v->memoJSON->toPlainText();
    text.replace(QRegularExpression(QStringLiteral("\"i32\": *6\\b")), QStringLiteral("\"i32\": 9"));
    text.replace(QRegularExpression(QStringLiteral("\"whentext\": *\"later\"")),
                 QStringLiteral("\"whentext\": true"));
    edited =
        text.contains(QStringLiteral("\"i32\": 9")) && text.contains(QStringLiteral("\"whentext\": true"));
    v->memoJSON->setPlainText(text);
  });
  w->bJSONView->click();
  ASSERT_TRUE(edited);
  messages.clear();
  w->bPostChanges->click();
  const IBSONObject viewed = stored(30);
  ASSERT_FALSE(gone(viewed));
  expected->Put("i32", 9);
  expected->Put("whentext", true);
  EXPECT_EQ(bytesOf(viewed), bytesOf(expected)) << viewed->AsJson();
}

// Values the window shows in a form of their own (binary data, regular
// expressions, code, symbols, timestamps), and elements changed inside a
// sub-document or a list, keep the type they were read with when the text
// typed over them is a value of it in the form shown; what the user left,
// down to a date-time's milliseconds, stays as stored.
TEST_F(MongoStoredValues, OwnFormsAndNestedElementsKeepTheirTypes) {
  struct FormatGuard {
    RegionalFormat saved = regionalFormat();
    ~FormatGuard() { setRegionalFormat(saved); }
  } guard;
  setRegionalFormat({"yyyy-MM-dd", "HH:mm:ss", '.'});
  const Variant withMillis = Variant::fromDateTime(encodeDateTime(2023, 5, 6, 7, 8, 9, 456));
  const TDateTime typedWhen = encodeDateTime(2024, 1, 2, 10, 11, 12);
  const auto typedSeconds = static_cast<uint32_t>(dateTimeToUnixMillis(typedWhen) / 1000);
  const IBSONObjectId oid = TBSONObjectId::NewFromOID("0123456789abcdef01234567");
  const IBSONObjectId typedOid = TBSONObjectId::NewFromOID("0123456789abcdef0123456a");
  const std::string uuid = "\x10\x32\x54\x76\x98\xba\xdc\xfe\x01\x23\x45\x67\x89\xab\xcd\xef";
  // Cell: typed over the member with the cell editor; Kept: the cell's
  // editor confirmed with the text it shows; Panel: the value panel's text
  // typed over; PanelEnd: typed at the end of the value panel's text;
  // Viewed: the member's value typed over (JSON) in the JSON document view;
  // InDocument, InList: the element "e" of a sub-document, or the first
  // element of a list, typed over (JSON) in the value panel, beside elements
  // the user leaves; CellInDocument, CellInList: the same with the cell
  // editor; ViewedInDocument, ViewedInList: in the JSON document view.
  enum Edit {
    Cell,
    Kept,
    Panel,
    PanelEnd,
    Viewed,
    InDocument,
    InList,
    CellInDocument,
    CellInList,
    ViewedInDocument,
    ViewedInList
  };
  const auto inDocument = [](Edit e) {
    return e == InDocument || e == CellInDocument || e == ViewedInDocument;
  };
  const auto inList = [](Edit e) { return e == InList || e == CellInList || e == ViewedInList; };
  const struct {
    const char* name;
    Variant stored;
    Edit edit;
    const char* typed;
    Variant expected;
  } cases[] = {
      {"uuid", binaryOf(uuid, 4), Viewed, R"("&base64;AQID")", binaryOf("\x01\x02\x03", 4)},
      {"md5", binaryOf(uuid, 5), Viewed, R"("&base64;AQID")", binaryOf("\x01\x02\x03", 5)},
      {"user", binaryOf("own words", 0x80), Panel, "new words", binaryOf("new words", 0x80)},
      // Bytes of a text in the encoding their byte-order mark names keep it
      // and the mark.
      {"utf16", binaryOf(std::string("\xFF\xFEo\0w\0n\0", 8), 0x80), PanelEnd, "!",
       binaryOf(std::string("\xFF\xFEo\0w\0n\0!\0", 10), 0x80)},
      {"utf32", binaryOf(std::string("\0\0\xFE\xFF\0\0\0a", 8)), Panel, "b",
       binaryOf(std::string("\0\0\xFE\xFF\0\0\0b", 8))},
      {"utf8mark", binaryOf("\xEF\xBB\xBFown words", 0x80), PanelEnd, "!",
       binaryOf("\xEF\xBB\xBFown words!", 0x80)},
      {"re", TBSONRegEx::NewFrom("ab+c", "imx"), Cell, "x.*y", TBSONRegEx::NewFrom("x.*y", "imx")},
      {"code", TBSONCode::NewFrom("return 1;"), Cell, "return 2;", TBSONCode::NewFrom("return 2;")},
      {"sym", TBSONSymbol::NewFrom("alpha"), Cell, "beta", TBSONSymbol::NewFrom("beta")},
      {"ts", TBSONTimeStamp::NewFrom(1700000000, 7), Cell, "2024-01-02 10:11:12",
       TBSONTimeStamp::NewFrom(typedSeconds, 7)},
      {"when", withMillis, Kept, nullptr, withMillis},
      {"i32in", 5, InDocument, "9", 9},
      {"dblin", Variant::storedDouble(7.5), InList, "8", Variant::storedDouble(8.0)},
      {"whenin", withMillis, InDocument, R"("2024-01-02 10:11:12")", Variant::fromDateTime(typedWhen)},
      {"oidin", oid, InList, R"("0123456789abcdef0123456a")", typedOid},
      {"uuidin", binaryOf(uuid, 4), InDocument, R"("&base64;AQID")", binaryOf("\x01\x02\x03", 4)},
      // A zero typed with a minus over a double is the negative zero; over
      // an integer it stays the integer's zero.
      {"negzero", Variant::storedDouble(7.5), Cell, "-0", Variant::storedDouble(-0.0)},
      {"negzerofrac", Variant::storedDouble(7.5), Cell, "-0.0", Variant::storedDouble(-0.0)},
      {"negzeroexp", Variant::storedDouble(7.5), Cell, "-0e0", Variant::storedDouble(-0.0)},
      {"negzeroin", Variant::storedDouble(7.5), InDocument, "-0", Variant::storedDouble(-0.0)},
      {"negzerolist", Variant::storedDouble(7.5), InList, "-0", Variant::storedDouble(-0.0)},
      {"negzeroexpin", Variant::storedDouble(7.5), InDocument, "-0e0", Variant::storedDouble(-0.0)},
      {"negzeroview", Variant::storedDouble(7.5), Viewed, "-0", Variant::storedDouble(-0.0)},
      {"negzeroviewfrac", Variant::storedDouble(7.5), Viewed, "-0.0", Variant::storedDouble(-0.0)},
      {"i32negzero", 5, Cell, "-0", 0},
      {"i64negzeroin", int64_t{1} << 40, InDocument, "-0", int64_t{0}},
      // Over a stored zero too, which the JSON model holds equal to the
      // negative zero.
      {"poszero", Variant::storedDouble(0.0), Cell, "-0", Variant::storedDouble(-0.0)},
      {"poszeroin", Variant::storedDouble(0.0), InDocument, "-0", Variant::storedDouble(-0.0)},
      {"poszerolist", Variant::storedDouble(0.0), InList, "-0.0", Variant::storedDouble(-0.0)},
      {"poszeroview", Variant::storedDouble(0.0), Viewed, "-0", Variant::storedDouble(-0.0)},
      {"poszeroviewfrac", Variant::storedDouble(0.0), Viewed, "-0.0", Variant::storedDouble(-0.0)},
      // And a zero typed over a stored negative zero in the value panel is
      // the zero.
      {"negtozeropanel", Variant::storedDouble(-0.0), Panel, "0", Variant::storedDouble(0.0)},
      {"negtozerocell", Variant::storedDouble(-0.0), Cell, "0.0", Variant::storedDouble(0.0)},
      {"negtozeroview", Variant::storedDouble(-0.0), Viewed, "0.0", Variant::storedDouble(0.0)},
      // So it is inside a sub-document or a list, which shows a stored zero
      // of either sign alike, on every path; the negative zeros beside it
      // the user leaves stay.
      {"negtozeroin", Variant::storedDouble(-0.0), InDocument, "0", Variant::storedDouble(0.0)},
      {"negtozerolist", Variant::storedDouble(-0.0), InList, "0", Variant::storedDouble(0.0)},
      {"negtozerocellin", Variant::storedDouble(-0.0), CellInDocument, "0", Variant::storedDouble(0.0)},
      {"negtozerocelllist", Variant::storedDouble(-0.0), CellInList, "0", Variant::storedDouble(0.0)},
      {"negtozeroviewin", Variant::storedDouble(-0.0), ViewedInDocument, "0", Variant::storedDouble(0.0)},
      {"negtozeroviewlist", Variant::storedDouble(-0.0), ViewedInList, "0", Variant::storedDouble(0.0)},
      {"negzerocellin", Variant::storedDouble(7.5), CellInDocument, "-0", Variant::storedDouble(-0.0)},
      {"negzeroviewlist", Variant::storedDouble(0.0), ViewedInList, "-0", Variant::storedDouble(-0.0)},
  };
  // What an element changed in place is held in, beside the elements the
  // user leaves: a date-time with milliseconds, a 32-bit integer, a double
  // the grid shows rounded, the doubles that are no numbers (shown as NAN,
  // INF and -INF, which are no JSON), a negative zero (shown as a zero).
  const Variant nan = Variant::storedDouble(std::nan("")), inf = Variant::storedDouble(HUGE_VAL),
                ninf = Variant::storedDouble(-HUGE_VAL), negZero = Variant::storedDouble(-0.0);
  auto holding = [&](Edit edit, const Variant& element) -> Variant {
    if (inDocument(edit))
      return Variant(TBSONObject::NewFrom("e", element)
                         ->Put("at", withMillis)
                         ->Put("k", 3)
                         ->Put("d", 2.125)
                         ->Put("nan", nan)
                         ->Put("inf", inf)
                         ->Put("ninf", ninf)
                         ->Put("nz", negZero));
    if (inList(edit))
      return Variant(TBSONArray::NewFromValues(
          {element, Variant(3), withMillis, Variant(2.125), nan, inf, ninf, negZero}));
    return element;
  };
  IBSONObject doc = TBSONObject::NewFrom("_id", 40);
  for (const auto& c : cases) doc->Put(c.name, holding(c.edit, c.stored));
  people->Insert(doc);
  ASSERT_FALSE(gone(stored(40)));
  w->cbMongoCollectionChange(w->bRefresh);
  GridModel* g = w->gridView;
  for (const auto& c : cases) {
    GridRow* row = rowWithId(g, "40");
    ASSERT_NE(row, nullptr) << c.name;
    const QModelIndex at = g->indexOf(row, col(g, c.name));
    if (c.edit == Cell || c.edit == Kept) {
      const QString text =
          c.edit == Kept ? g->data(at, Qt::DisplayRole).toString() : QString::fromUtf8(c.typed);
      ASSERT_TRUE(rudo::test::typeIntoCell(w->tlView, at, text)) << c.name;
      continue;
    }
    if (c.edit == Viewed || c.edit == ViewedInDocument || c.edit == ViewedInList) {
      focus(g, row, c.name);
      const QString member = c.edit == Viewed ? QStringLiteral("(\"%1\": *)(\"[^\"]*\"|[^,\\s}]+)")
                             : c.edit == ViewedInList
                                 ? QStringLiteral("(\"%1\": *\\[\\s*)(\"[^\"]*\"|[^,\\s\\]]+)")
                                 : QStringLiteral("(\"%1\": *\\{\\s*\"e\": *)(\"[^\"]*\"|[^,\\s}]+)");
      bool edited = false;
      whenViewer([&](TfrmViewJSON* v) {
        QString text = v->memoJSON->toPlainText();
        const QString before = text;
        text.replace(QRegularExpression(member.arg(c.name)),
                     QStringLiteral("\\1") + QString::fromUtf8(c.typed));
        edited = text != before;
        v->memoJSON->setPlainText(text);
      });
      w->bJSONView->click();
      ASSERT_TRUE(edited) << c.name;
      ASSERT_EQ(status(g, rowWithId(g, "40")), kStatusChanged) << c.name;
      continue;
    }
    if (c.edit == CellInDocument || c.edit == CellInList) {
      // The cell's editor holds the text on one line.
      QString text = QString::fromStdString(cellTextOf(row->value(col(g, c.name)))).simplified();
      const QString before = text;
      const QRegularExpression element(c.edit == CellInDocument
                                           ? QStringLiteral(R"(("e" *: *)("[^"]*"|[^,\s}]+))")
                                           : QStringLiteral(R"((\[\s*)("[^"]*"|[^,\s\]]+))"));
      text.replace(element, QStringLiteral("\\1") + QString::fromUtf8(c.typed));
      ASSERT_NE(text, before) << c.name;
      ASSERT_TRUE(rudo::test::typeIntoCell(w->tlView, at, text)) << c.name;
      ASSERT_EQ(status(g, rowWithId(g, "40")), kStatusChanged) << c.name;
      continue;
    }
    w->panelBlob->popupInit(g, row, col(g, c.name));
    if (c.edit == Panel) {
      w->panelBlob->replaceText(QString::fromUtf8(c.typed));
    } else if (c.edit == PanelEnd) {
      w->panelBlob->memoBlob->moveCursor(QTextCursor::End);
      rudo::test::typeInto(w->panelBlob->memoBlob, QString::fromUtf8(c.typed));
    } else {
      QString text = QString::fromStdString(cellTextOf(row->value(col(g, c.name))));
      const QString before = text;
      const QRegularExpression element(c.edit == InDocument
                                           ? QStringLiteral(R"(("e" *: *)("[^"]*"|[^,\s}]+))")
                                           : QStringLiteral(R"((\[\s*)("[^"]*"|[^,\s\]]+))"));
      text.replace(element, QStringLiteral("\\1") + QString::fromUtf8(c.typed));
      ASSERT_NE(text, before) << c.name;
      w->panelBlob->replaceText(text);
    }
    w->panelBlob->popupClose();
    ASSERT_EQ(status(g, row), kStatusChanged) << c.name;
  }
  postChanges();

  const IBSONObject after = stored(40);
  ASSERT_FALSE(gone(after));
  IBSONObject expected = TBSONObject::NewFrom("_id", 40);
  for (const auto& c : cases) {
    const Variant value = holding(c.edit, c.expected);
    expected->Put(c.name, value);
    const TBSONItem* item = after->Find(c.name);
    ASSERT_NE(item, nullptr) << c.name;
    EXPECT_EQ(bytesOf(TBSONObject::NewFrom(c.name, item->Value())),
              bytesOf(TBSONObject::NewFrom(c.name, value)))
        << c.name << " is stored as " << TBSONObject::NewFrom(c.name, item->Value())->AsJson();
  }
  EXPECT_EQ(bytesOf(after), bytesOf(expected)) << after->AsJson();
}

// Text that restates a stored number is no change, whatever form it takes
// (a double's whole value without a fraction or with one, a whole number
// beyond 2^53 with a fraction, a sub-document's or list's number in another
// form): the JSON document view, the value panel and the cell's editor
// leave the row unmarked, and a post writes nothing. A real change in the
// same cells still marks the row and is written.
TEST_F(MongoStoredValues, NumbersRestatedAreNoChange) {
  IBSONObject doc = TBSONObject::NewFrom("_id", 41);
  doc->Put("one", Variant::storedDouble(1.0));
  doc->Put("zero", Variant::storedDouble(0.0));
  doc->Put("big", int64_t{9007199254740993});
  doc->Put("sub", TBSONObject::NewFrom("subone", Variant::storedDouble(1.0))
                      ->Put("subzero", Variant::storedDouble(0.0))
                      ->Put("subbig", int64_t{9007199254740993}));
  doc->Put("list",
           TBSONArray::NewFromValues({Variant::storedDouble(1.0), Variant::storedDouble(0.0), Variant(7)}));
  // Negative zeros, which a sub-document or list shows as it shows a zero.
  doc->Put("negsub", TBSONObject::NewFrom("nz", Variant::storedDouble(-0.0)));
  doc->Put("neglist", TBSONArray::NewFromValues({Variant::storedDouble(-0.0), Variant(2)}));
  people->Insert(doc);
  const IBSONObject before = stored(41);
  ASSERT_FALSE(gone(before));
  w->cbMongoCollectionChange(w->bRefresh);
  GridModel* g = w->gridView;
  // In the JSON document view: the member's value typed over.
  const struct {
    const char* name;
    const char* typed;
  } viewed[] = {{"one", "1.0"},
                {"one", "1e0"},
                {"zero", "0.0"},
                {"big", "9007199254740993.0"},
                {"subone", "1"},
                {"subzero", "0"},
                {"list", "[1, 0.0, 7.0]"},
                {"nz", "0.00"},
                {"neglist", "[0.00, 2.0]"}};
  for (const auto& c : viewed) {
    SCOPED_TRACE(std::string(c.name) + " typed " + c.typed);
    focus(g, rowWithId(g, "41"), "one");
    bool edited = false;
    whenViewer([&](TfrmViewJSON* v) {
      QString text = v->memoJSON->toPlainText();
      const QString before = text;
      text.replace(QRegularExpression(QStringLiteral("(\"%1\": *)(\\[[^\\]]*\\]|[^,\\s}]+)").arg(c.name)),
                   QStringLiteral("\\1") + QString::fromUtf8(c.typed));
      edited = text != before;
      v->memoJSON->setPlainText(text);
    });
    w->bJSONView->click();
    EXPECT_TRUE(edited);
    EXPECT_TRUE(g->changeList().empty());
    EXPECT_NE(status(g, rowWithId(g, "41")), kStatusChanged);
  }
  // In the sub-document's and the list's cells, through the value panel
  // and the cell's editor: the row stays unmarked.
  const struct {
    const char* name;
    const char* text;
    bool panel;
  } restated[] = {{"sub", R"({"subone": 1, "subzero": 0.0, "subbig": 9007199254740993})", true},
                  {"list", "[1, 0, 7]", true},
                  {"list", "[1.0, 0, 7.0]", false},
                  {"negsub", R"({"nz": 0.0})", true},
                  {"neglist", "[0.0, 2]", true},
                  {"neglist", "[0.00, 2.0]", false}};
  for (const auto& c : restated) {
    SCOPED_TRACE(std::string(c.name) + " typed " + c.text);
    GridRow* row = rowWithId(g, "41");
    if (c.panel) {
      w->panelBlob->popupInit(g, row, col(g, c.name));
      w->panelBlob->replaceText(QString::fromUtf8(c.text));
      w->panelBlob->popupClose();
    } else {
      ASSERT_TRUE(
          rudo::test::typeIntoCell(w->tlView, g->indexOf(row, col(g, c.name)), QString::fromUtf8(c.text)));
    }
    EXPECT_TRUE(g->changeList().empty());
    EXPECT_NE(status(g, rowWithId(g, "41")), kStatusChanged);
  }
  // A real change in the same cells marks the row and is written: another
  // number, a number typed as a text.
  people->Insert(TBSONObject::NewFrom("_id", 42)->Put(
      "list",
      TBSONArray::NewFromValues({Variant::storedDouble(1.0), Variant::storedDouble(0.0), Variant(7)})));
  w->cbMongoCollectionChange(w->bRefresh);
  GridRow* row = rowWithId(g, "42");
  w->panelBlob->popupInit(g, row, col(g, "list"));
  w->panelBlob->replaceText(R"([1, 0.5, "7"])");
  w->panelBlob->popupClose();
  EXPECT_EQ(status(g, rowWithId(g, "42")), kStatusChanged);
  answer = true;
  messages.clear();
  w->bPostChanges->click();
  const IBSONObject after = stored(41);
  ASSERT_FALSE(gone(after));
  EXPECT_EQ(bytesOf(after), bytesOf(before)) << after->AsJson();
  const IBSONObject changed = stored(42);
  ASSERT_FALSE(gone(changed));
  EXPECT_EQ(
      bytesOf(changed),
      bytesOf(TBSONObject::NewFrom("_id", 42)->Put(
          "list", TBSONArray::NewFromValues({Variant::storedDouble(1.0), Variant::storedDouble(0.5), "7"}))))
      << changed->AsJson();
  // A zero typed as "0" over one of the negative zeros is a change alone:
  // it marks the row, and only that zero is written.
  w->cbMongoCollectionChange(w->bRefresh);
  row = rowWithId(g, "41");
  w->panelBlob->popupInit(g, row, col(g, "negsub"));
  w->panelBlob->replaceText(R"({"nz": 0})");
  w->panelBlob->popupClose();
  EXPECT_EQ(status(g, rowWithId(g, "41")), kStatusChanged);
  postChanges();
  const IBSONObject zeroTyped = stored(41);
  ASSERT_FALSE(gone(zeroTyped));
  IBSONObject expected = TBSONObject::Create();
  for (int i = 0; i < before->Count(); ++i)
    expected->Put(before->GetItem(i)->Name(),
                  before->GetItem(i)->Name() == "negsub"
                      ? Variant(TBSONObject::NewFrom("nz", Variant::storedDouble(0.0)))
                      : before->GetItem(i)->Value());
  EXPECT_EQ(bytesOf(zeroTyped), bytesOf(expected)) << zeroTyped->AsJson();
}

// Elements of a list that the grid shows as numbers of equal value (an
// Int32 1 as "1" beside a double 1.0 as "1.00", a double zero of either
// sign as "0.00" beside an Int32 0 as "0") keep their own types and bytes
// when an element before them is removed or one is inserted at the front,
// through the value panel, the cell's editor and the JSON document view.
TEST_F(MongoStoredValues, ListElementsOfEqualValueKeepTheirTypesAsTheListChanges) {
  const Variant one = 1, oneDouble = Variant::storedDouble(1.0), negZero = Variant::storedDouble(-0.0),
                zero = 0, zeroDouble = Variant::storedDouble(0.0);
  const std::vector<Variant> list = {one, oneDouble, zero, negZero, zeroDouble, Variant("s")};
  enum Through { Panel, Cell, Viewed };
  enum Change { RemoveFront, RemoveThird, InsertFront };
  const struct {
    Through through;
    Change change;
    std::vector<Variant> expected;
  } cases[] = {
      {Panel, RemoveFront, {oneDouble, zero, negZero, zeroDouble, Variant("s")}},
      {Cell, RemoveFront, {oneDouble, zero, negZero, zeroDouble, Variant("s")}},
      {Viewed, RemoveFront, {oneDouble, zero, negZero, zeroDouble, Variant("s")}},
      {Panel, RemoveThird, {one, oneDouble, negZero, zeroDouble, Variant("s")}},
      {Viewed, RemoveThird, {one, oneDouble, negZero, zeroDouble, Variant("s")}},
      {Cell, InsertFront, {Variant("new"), one, oneDouble, zero, negZero, zeroDouble, Variant("s")}},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    people->Insert(
        TBSONObject::NewFrom("_id", static_cast<int>(70 + i))->Put("l", TBSONArray::NewFromValues(list)));
  w->cbMongoCollectionChange(w->bRefresh);
  GridModel* g = w->gridView;
  const auto changed = [](nlohmann::ordered_json l, Change change) {
    if (change == InsertFront)
      l.insert(l.begin(), "new");
    else
      l.erase(l.begin() + (change == RemoveFront ? 0 : 2));
    return l;
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    GridRow* row = rowWithId(g, std::to_string(70 + i));
    ASSERT_NE(row, nullptr);
    if (c.through == Viewed) {
      focus(g, row, "l");
      whenViewer([&](TfrmViewJSON* v) {
        nlohmann::ordered_json doc = nlohmann::ordered_json::parse(v->memoJSON->toPlainText().toStdString());
        doc["l"] = changed(doc["l"], c.change);
        v->memoJSON->setPlainText(QString::fromStdString(doc.dump(2)));
      });
      w->bJSONView->click();
    } else {
      const std::optional<nlohmann::ordered_json> shownList = mongoCellJson(row->value(col(g, "l")));
      ASSERT_TRUE(shownList.has_value());
      const QString text = QString::fromStdString(mongoPanelJsonText(changed(*shownList, c.change)));
      if (c.through == Panel) {
        w->panelBlob->popupInit(g, row, col(g, "l"));
        w->panelBlob->replaceText(text);
        w->panelBlob->popupClose();
      } else {
        ASSERT_TRUE(rudo::test::typeIntoCell(w->tlView, g->indexOf(row, col(g, "l")), text.simplified()));
      }
    }
    ASSERT_EQ(status(g, rowWithId(g, std::to_string(70 + i))), kStatusChanged);
  }
  postChanges();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const IBSONObject after = stored(static_cast<int>(70 + i));
    ASSERT_FALSE(gone(after)) << i;
    const IBSONObject expected = TBSONObject::NewFrom("_id", static_cast<int>(70 + i))
                                     ->Put("l", TBSONArray::NewFromValues(cases[i].expected));
    EXPECT_EQ(bytesOf(after), bytesOf(expected)) << i << ": " << after->AsJson();
  }
}

// A sub-document or list holding doubles that are no numbers (the grid
// shows them as NAN, INF and -INF) is a sub-document or list in the JSON
// document view, those doubles shown as "NaN", "Infinity" and "-Infinity":
// OK without a change marks nothing, and a member changed in it, or a list
// element removed, writes the rest with the types and bytes stored.
TEST_F(MongoStoredValues, NonNumbersInsideKeepTheirTypesThroughTheJsonView) {
  const Variant nan = Variant::storedDouble(std::nan("")), inf = Variant::storedDouble(HUGE_VAL),
                ninf = Variant::storedDouble(-HUGE_VAL);
  auto sub = [&](const Variant& k) {
    return TBSONObject::NewFrom("k", k)->Put("nan", nan)->Put("inf", inf)->Put("ninf", ninf)->Put("d", 2.125);
  };
  people->Insert(
      TBSONObject::NewFrom("_id", 60)
          ->Put("sub", sub(3))
          ->Put("list", TBSONArray::NewFromValues({Variant::storedDouble(1.5), nan, inf, ninf, Variant(2)})));
  const IBSONObject before = stored(60);
  ASSERT_FALSE(gone(before));
  w->cbMongoCollectionChange(w->bRefresh);
  GridModel* g = w->gridView;
  focus(g, rowWithId(g, "60"), "sub");
  QString shownText;
  whenViewer([&](TfrmViewJSON* v) { shownText = v->memoJSON->toPlainText(); });
  w->bJSONView->click();
  EXPECT_TRUE(
      shownText.contains(QRegularExpression(R"("sub": \{\s*"k": 3,\s*"nan": "NaN",\s*"inf": "Infinity",)"
                                            R"(\s*"ninf": "-Infinity")")))
      << shownText.toStdString();
  EXPECT_TRUE(g->changeList().empty());
  EXPECT_NE(status(g, rowWithId(g, "60")), kStatusChanged);

  bool edited = false;
  whenViewer([&](TfrmViewJSON* v) {
    QString text = v->memoJSON->toPlainText();
    const QString was = text;
    text.replace(QRegularExpression(R"("k": 3)"), R"("k": 4)");
    text.replace(QRegularExpression(R"(("list": \[\s*)1\.5,\s*)"), "\\1");
    edited = text.count(QStringLiteral("NaN")) == 2 && text != was;
    v->memoJSON->setPlainText(text);
  });
  w->bJSONView->click();
  ASSERT_TRUE(edited);
  ASSERT_EQ(status(g, rowWithId(g, "60")), kStatusChanged);
  postChanges();
  const IBSONObject after = stored(60);
  ASSERT_FALSE(gone(after));
  const IBSONObject expected = TBSONObject::NewFrom("_id", 60)
                                   ->Put("sub", sub(4))
                                   ->Put("list", TBSONArray::NewFromValues({nan, inf, ninf, Variant(2)}));
  EXPECT_EQ(bytesOf(after), bytesOf(expected)) << after->AsJson();
}

// "Edit JSON" of the value panel on a sub-document holding doubles that are
// no numbers (the grid shows NAN, INF and -INF): the editor opens on it, and
// after one member changed and OK the post writes that member alone, the
// others keeping their stored types and bytes. The editor was refused
// ("Invalid JSON document.").
TEST_F(MongoStoredValues, EditJsonKeepsTheDoublesThatAreNoNumbers) {
  auto sub = [](int d) {
    return TBSONObject::NewFrom("a", Variant::storedDouble(std::nan("")))
        ->Put("b", Variant::storedDouble(HUGE_VAL))
        ->Put("c", Variant::storedDouble(-HUGE_VAL))
        ->Put("d", d);
  };
  people->Insert(TBSONObject::NewFrom("_id", 80)->Put("sub", sub(1)));
  w->cbMongoCollectionChange(w->bRefresh);
  GridModel* g = w->gridView;
  GridRow* row = rowWithId(g, "80");
  ASSERT_NE(row, nullptr);
  w->panelBlob->popupInit(g, row, col(g, "sub"));
  bool changed = false;
  rudo::test::onNextModal<TfrmJSON>([&changed](TfrmJSON* editor) {
    GridModel& values = *editor->tlJson;
    for (int c = 0; c < values.columnCount(); ++c)
      if (values.columnCaption(c) == "d" || values.columnCaption(c).rfind("d ", 0) == 0)
        changed = values.setData(values.index(0, c), "2", Qt::EditRole);
    editor->bOKClick();
  });
  messages.clear();
  w->panelBlob->bEditJsonClick();
  EXPECT_TRUE(texts().empty()) << texts().front().toStdString();
  ASSERT_TRUE(changed);
  w->panelBlob->popupClose();
  ASSERT_EQ(status(g, row), kStatusChanged);
  postChanges();
  const IBSONObject after = stored(80);
  ASSERT_FALSE(gone(after));
  EXPECT_EQ(bytesOf(after), bytesOf(TBSONObject::NewFrom("_id", 80)->Put("sub", sub(2)))) << after->AsJson();
}

// A document holding doubles that are no numbers (the grid shows NAN, INF
// and -INF) at the top, in a sub-document, in a list and in a sub-document
// two levels deep, beside a double 1.0 and an Int32: `top` the Int32 of
// "sub" and the last element of "list", `deep` those of "deep"'s
// sub-document "x" and list "l".
IBSONObject nonNumbersDocument(int id, int top = 7, int deep = 7) {
  const Variant nan = Variant::storedDouble(std::nan("")), inf = Variant::storedDouble(HUGE_VAL),
                ninf = Variant::storedDouble(-HUGE_VAL), one = Variant::storedDouble(1.0);
  auto sub = [&](int i) {
    return TBSONObject::NewFrom("a", nan)->Put("b", inf)->Put("c", ninf)->Put("d", one)->Put("i", i);
  };
  auto list = [&](int i) { return TBSONArray::NewFromValues({nan, inf, ninf, one, Variant(i)}); };
  return TBSONObject::NewFrom("_id", id)
      ->Put("nan", nan)
      ->Put("inf", inf)
      ->Put("ninf", ninf)
      ->Put("sub", sub(top))
      ->Put("list", list(top))
      ->Put("deep", TBSONObject::NewFrom("x", sub(deep))->Put("l", list(deep))->Put("k", 7));
}

// "Format JSON" of the value panel on every cell of such a document: a
// sub-document or list is laid out anew without a message, and closing the
// panel marks nothing, so there is nothing to post. Then, after "Format
// JSON", one Int32 changed in the text of the sub-document, the list and the
// deeper sub-document: the post changes that member alone, every double
// that is no number, the double 1.0 and the other Int32s keeping their
// stored types and bytes. "Format JSON" refused the texts ("Invalid JSON
// document.").
TEST_F(MongoStoredValues, FormatJsonKeepsTheDoublesThatAreNoNumbers) {
  people->Insert(nonNumbersDocument(90));
  const std::string before = bytesOf(stored(90));
  w->cbMongoCollectionChange(w->bRefresh);
  GridModel* g = w->gridView;
  GridRow* row = rowWithId(g, "90");
  ASSERT_NE(row, nullptr);
  for (const char* name : {"nan", "inf", "ninf", "sub", "list", "deep"}) {
    SCOPED_TRACE(name);
    w->panelBlob->popupInit(g, row, col(g, name));
    const QString shownText = w->panelBlob->text();
    messages.clear();
    ASSERT_TRUE(w->panelBlob->bFormatJson->isEnabled());
    w->panelBlob->bFormatJsonClick();
    if (shownText.startsWith('{') || shownText.startsWith('[')) {
      EXPECT_TRUE(texts().empty()) << texts().front().toStdString();
      EXPECT_TRUE(w->panelBlob->text().contains("NAN")) << w->panelBlob->text().toStdString();
      EXPECT_TRUE(w->panelBlob->text().contains("-INF")) << w->panelBlob->text().toStdString();
    } else {
      // A value that is no document or list is no JSON document to lay out.
      EXPECT_EQ(texts(), std::vector<QString>{"Invalid JSON document."});
      EXPECT_EQ(w->panelBlob->text(), shownText);
    }
    w->panelBlob->popupClose();
    EXPECT_TRUE(g->changeList().empty());
  }
  EXPECT_NE(status(g, row), kStatusChanged);
  EXPECT_FALSE(w->bPostChanges->isEnabled());
  EXPECT_EQ(bytesOf(stored(90)), before);

  // The Int32s 7 of each text (the last element of a list, "i" of a
  // sub-document) become 8.
  const QRegularExpression seven(R"((?:"i": |\n[ \t]*)(7)(?=\s*[\]}]))");
  for (const char* name : {"sub", "list", "deep"}) {
    SCOPED_TRACE(name);
    w->panelBlob->popupInit(g, row, col(g, name));
    messages.clear();
    w->panelBlob->bFormatJsonClick();
    EXPECT_TRUE(texts().empty()) << texts().front().toStdString();
    QString text = w->panelBlob->text();
    const QString was = text;
    std::vector<qsizetype> at;
    for (auto m = seven.globalMatch(text); m.hasNext();) at.push_back(m.next().capturedStart(1));
    for (auto it = at.rbegin(); it != at.rend(); ++it) text.replace(*it, 1, "8");
    ASSERT_NE(text, was);
    w->panelBlob->replaceText(text);
    w->panelBlob->popupClose();
  }
  ASSERT_EQ(status(g, row), kStatusChanged);
  postChanges();
  const IBSONObject after = stored(90);
  ASSERT_FALSE(gone(after));
  EXPECT_EQ(bytesOf(after), bytesOf(nonNumbersDocument(90, 8, 8))) << after->AsJson();
}

// "Edit JSON" of the value panel on the sub-document "deep", and in the JSON
// value editor its own value panel on "deep"'s sub-document "x" and list
// "l": "Format JSON", then "Edit JSON" of the deeper value. Left with OK
// without a change, nothing is marked; with one Int32 changed in each, the
// post changes those two alone, every double that is no number, the double
// 1.0 and the other Int32s keeping their stored types and bytes. The deeper
// editor showed those doubles as null and wrote them back so, and "Format
// JSON" of the editor's panel refused them.
TEST_F(MongoStoredValues, NestedEditJsonKeepsTheDoublesThatAreNoNumbers) {
  for (int id : {91, 92}) people->Insert(nonNumbersDocument(id));
  const std::string before = bytesOf(stored(91));
  w->cbMongoCollectionChange(w->bRefresh);
  GridModel* g = w->gridView;
  for (int id : {91, 92}) {
    const bool change = id == 92;
    SCOPED_TRACE(change ? "one member changed" : "OK without a change");
    GridRow* row = rowWithId(g, std::to_string(id));
    ASSERT_NE(row, nullptr);
    std::vector<std::string> refused;
    int deeperShown = 0;
    w->panelBlob->popupInit(g, row, col(g, "deep"));
    rudo::test::onNextModal<TfrmJSON>([&](TfrmJSON* editor) {
      GridModel& values = *editor->tlJson;
      for (const char* name : {"x", "l"}) {
        int c = 0;
        while (c < values.columnCount() && memberNameOfColumn(values, c) != name) ++c;
        if (c == values.columnCount() || values.topRowCount() != 1) {
          refused.push_back(std::string("no column ") + name);
          continue;
        }
        TValuePanel* panel = editor->panelBlob;
        panel->popupInit(&values, values.topRow(0), c);
        if (!panel->text().contains("-INF")) refused.push_back(name + (": " + panel->text().toStdString()));
        messages.clear();
        panel->bFormatJsonClick();
        for (const QString& t : texts()) refused.push_back(name + (": " + t.toStdString()));
        // The deeper editor: its Int32 (the "i" of "x", the last element of
        // "l") typed anew, then OK.
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
          auto* deeper = dynamic_cast<TfrmJSON*>(QApplication::activeModalWidget());
          if (!deeper || deeper == editor) return;
          timer.stop();
          ++deeperShown;
          GridModel& inner = *deeper->tlJson;
          if (change) {
            const bool list = std::string(name) == "l";
            int at = 0;
            while (!list && at < inner.columnCount() && memberNameOfColumn(inner, at) != "i") ++at;
            if (at < inner.columnCount() && inner.topRowCount() == (list ? 5 : 1))
              inner.setData(inner.indexOf(inner.topRow(list ? 4 : 0), at), "8", Qt::EditRole);
          }
          deeper->bOKClick();
        });
        timer.start(10);
        messages.clear();
        panel->bEditJsonClick();
        timer.stop();
        for (const QString& t : texts()) refused.push_back(name + (": " + t.toStdString()));
        panel->popupClose();
      }
      editor->bOKClick();
    });
    w->panelBlob->bEditJsonClick();
    w->panelBlob->popupClose();
    EXPECT_TRUE(refused.empty()) << refused.front();
    EXPECT_EQ(deeperShown, 2);
    EXPECT_EQ(status(g, row) == kStatusChanged, change);
  }
  postChanges();
  EXPECT_EQ(bytesOf(stored(91)), before);
  const IBSONObject after = stored(92);
  ASSERT_FALSE(gone(after));
  EXPECT_EQ(bytesOf(after), bytesOf(nonNumbersDocument(92, 7, 8))) << after->AsJson();
}

// A sub-document cleared in the value panel, then "Edit JSON" left by
// Cancel or by OK without a change: the member is cleared and the post
// removes it; it was written as an empty document. The other members keep
// their stored types and bytes.
TEST_F(MongoStoredValues, EditJsonAfterClearLeavesTheMemberCleared) {
  const std::function<void(TfrmJSON*)> leaves[] = {[](TfrmJSON* editor) { editor->bCancelClick(); },
                                                   [](TfrmJSON* editor) { editor->bOKClick(); }};
  for (int id : {70, 71})
    people->Insert(TBSONObject::NewFrom("_id", id)
                       ->Put("sub", TBSONObject::NewFrom("x", Variant::storedDouble(1.5)))
                       ->Put("keep", Variant::storedDouble(2.0)));
  w->cbMongoCollectionChange(w->bRefresh);
  GridModel* g = w->gridView;
  for (int i = 0; i < 2; ++i) {
    GridRow* row = rowWithId(g, std::to_string(70 + i));
    ASSERT_NE(row, nullptr);
    w->panelBlob->popupInit(g, row, col(g, "sub"));
    w->panelBlob->bClearBlobClick();
    bool shown = false;
    rudo::test::onNextModal<TfrmJSON>([&](TfrmJSON* editor) {
      shown = true;
      leaves[i](editor);
    });
    w->panelBlob->bEditJsonClick();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(w->panelBlob->text().isEmpty());
    w->panelBlob->popupClose();
    EXPECT_TRUE(row->value(col(g, "sub")).isNull()) << cellTextOf(row->value(col(g, "sub")));
    EXPECT_EQ(status(g, row), kStatusChanged);
  }
  postChanges();
  for (int id : {70, 71}) {
    const IBSONObject after = stored(id);
    ASSERT_FALSE(gone(after));
    EXPECT_EQ(bytesOf(after),
              bytesOf(TBSONObject::NewFrom("_id", id)->Put("keep", Variant::storedDouble(2.0))))
        << after->AsJson();
  }
}

// A whole number beyond 2^53 typed with a fraction, over a 64-bit integer,
// at the top, in a sub-document and in a list, through the JSON document
// view, the value panel and the cell's editor: with a zero fraction it is
// the integer typed, which stays as stored; with another fraction it is a
// change, written as the number nearest to it. Both were read as the double
// nearest to the text, which holds neither 9007199254740993 nor the
// fraction: a restated integer was written one less, and a changed one
// inside a sub-document or list (or in the JSON document view) was taken
// for no change.
TEST_F(MongoStoredValues, WholeNumbersBeyondDoublesTypedWithAFraction) {
  const int64_t big = 9007199254740993;
  auto document = [](int id, int64_t top, int64_t inSub, int64_t inList) {
    return TBSONObject::NewFrom("_id", id)
        ->Put("big", top)
        ->Put("sub", TBSONObject::NewFrom("b", inSub)->Put("k", 1))
        ->Put("list", TBSONArray::NewFromValues({Variant(inList), Variant(1)}));
  };
  enum Through { Viewer, Panel, Cell };
  const char* names[] = {"big", "sub", "list"};
  struct Case {
    int id;
    const char* typed;
    Through through;
    int member;  // 0: top, 1: in the sub-document, 2: in the list
  };
  std::vector<Case> cases;
  for (const char* typed : {"9007199254740993.0", "9007199254740992.5"})
    for (Through through : {Viewer, Panel, Cell})
      for (int member = 0; member < 3; ++member)
        cases.push_back({80 + static_cast<int>(cases.size()), typed, through, member});
  for (const Case& c : cases) people->Insert(document(c.id, big, big, big));
  w->cbMongoCollectionChange(w->bRefresh);
  GridModel* g = w->gridView;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(names[c.member]) + " typed " + c.typed + " through " +
                 std::to_string(static_cast<int>(c.through)));
    const QString number = QString::fromUtf8(c.typed);
    const QString value[] = {number, R"({"b": )" + number + R"(, "k": 1})", "[" + number + ", 1]"};
    GridRow* row = rowWithId(g, std::to_string(c.id));
    ASSERT_NE(row, nullptr);
    if (c.through == Viewer) {
      focus(g, row, names[c.member]);
      bool edited = false;
      whenViewer([&](TfrmViewJSON* v) {
        QString text = v->memoJSON->toPlainText();
        const QString was = text;
        text.replace(QRegularExpression(
                         QStringLiteral(R"(("%1": *)(\[[^\]]*\]|\{[^}]*\}|[^,\s}]+))").arg(names[c.member])),
                     "\\1" + value[c.member]);
        edited = text != was;
        v->memoJSON->setPlainText(text);
      });
      w->bJSONView->click();
      ASSERT_TRUE(edited);
    } else if (c.through == Panel) {
      w->panelBlob->popupInit(g, row, col(g, names[c.member]));
      w->panelBlob->replaceText(value[c.member]);
      w->panelBlob->popupClose();
    } else {
      ASSERT_TRUE(
          rudo::test::typeIntoCell(w->tlView, g->indexOf(row, col(g, names[c.member])), value[c.member]));
    }
  }
  postChanges();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(names[c.member]) + " typed " + c.typed + " through " +
                 std::to_string(static_cast<int>(c.through)));
    const IBSONObject after = stored(c.id);
    ASSERT_FALSE(gone(after));
    const bool restated = std::string(c.typed).ends_with(".0");
    const int64_t typed = restated ? big : int64_t{9007199254740992};
    const IBSONObject expected =
        document(c.id, c.member == 0 ? typed : big, c.member == 1 ? typed : big, c.member == 2 ? typed : big);
    EXPECT_EQ(bytesOf(after), bytesOf(expected)) << after->AsJson();
  }
}

// What the collection's JSON export and its import make of a stored value,
// as the user's guide lists it, on canonical Extended JSON; `leaveOut` when
// the member or element does not come back. JSON has no type for an
// ObjectId, a date, a timestamp, a regular expression or code: they come back
// as their text (a date and a timestamp in the regional format, to the
// second), binary values as binary of the generic subtype (a GUID, subtype
// 3, as itself), whole numbers as 64-bit integers, NaN and the infinities as
// their texts; a text that reads as "MinKey", "MaxKey", a braced GUID or a
// "&base64;" text comes back as that value, one holding control characters
// as binary, others trimmed; nulls, blank texts and "_transientFields"
// members do not come back; the members of each document level come back in
// reverse order.
using json = nlohmann::ordered_json;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

json afterJsonRoundTrip(const json& value, bool& leaveOut);

json documentAfterJsonRoundTrip(const json& document) {
  json out = json::object();
  for (auto it = document.rbegin(); it != document.rend(); ++it) {
    if (lower(it.key()) == "_transientfields") continue;
    bool leaveOut = false;
    json member = afterJsonRoundTrip(it.value(), leaveOut);
    if (!leaveOut) out[it.key()] = std::move(member);
  }
  return out;
}

json binaryJson(const std::vector<uint8_t>& bytes, const char* subType) {
  return json{{"$binary", json{{"base64", base64Encode(bytes)}, {"subType", subType}}}};
}

json dateText(int64_t ms) { return dateTimeToStr(unixMillisToDateTime(ms)); }

// The bytes of a braced GUID text, as a GUID is stored (its first three
// groups little-endian), or nothing.
std::optional<std::vector<uint8_t>> guidBytes(const std::string& text) {
  static const QRegularExpression guid(
      QStringLiteral("^\\{([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-"
                     "([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})\\}$"));
  const QRegularExpressionMatch m = guid.match(QString::fromStdString(text));
  if (!m.hasMatch()) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (int group = 1; group <= 5; ++group) {
    const QByteArray raw = QByteArray::fromHex(m.captured(group).toLatin1());
    for (qsizetype i = 0; i < raw.size(); ++i)
      bytes.push_back(static_cast<uint8_t>(group <= 3 ? raw[raw.size() - 1 - i] : raw[i]));
  }
  return bytes;
}

json afterJsonRoundTrip(const json& value, bool& leaveOut) {
  leaveOut = false;
  if (value.is_null()) {
    leaveOut = true;
    return value;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const json& element : value) {
      bool left = false;
      json e = afterJsonRoundTrip(element, left);
      if (!left) out.push_back(std::move(e));
    }
    return out;
  }
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (text == "MinKey") return json{{"$minKey", 1}};
    if (text == "MaxKey") return json{{"$maxKey", 1}};
    if (auto bytes = guidBytes(text)) return binaryJson(*bytes, "03");
    if (text.rfind("&base64;", 0) == 0) return binaryJson(base64Decode(text.substr(8)), "00");
    for (unsigned char c : text)
      if (c < 0x20 && c != '\t' && c != '\r' && c != '\n')
        return binaryJson(std::vector<uint8_t>(text.begin(), text.end()), "00");
    const size_t first = text.find_first_not_of(" \t\r\n"), last = text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) {
      leaveOut = true;
      return value;
    }
    return text.substr(first, last - first + 1);
  }
  if (!value.is_object()) return value;
  if (value.contains("$oid")) return value["$oid"];
  if (value.contains("$numberInt")) return json{{"$numberLong", value["$numberInt"]}};
  if (value.contains("$numberDouble")) {
    const std::string text = value["$numberDouble"].get<std::string>();
    if (text == "NaN" || text == "Infinity" || text == "-Infinity") return text;
    const double d = std::strtod(text.c_str(), nullptr);
    if (d == std::floor(d) && std::fabs(d) < 9.2e18)
      return json{{"$numberLong", std::to_string(static_cast<int64_t>(d))}};
    return value;
  }
  if (value.contains("$date")) return dateText(std::stoll(value["$date"]["$numberLong"].get<std::string>()));
  if (value.contains("$timestamp")) return dateText(value["$timestamp"]["t"].get<int64_t>() * 1000);
  if (value.contains("$binary")) {
    const std::string subType = value["$binary"]["subType"].get<std::string>();
    return subType == "03" ? value
                           : binaryJson(base64Decode(value["$binary"]["base64"].get<std::string>()), "00");
  }
  if (value.contains("$regularExpression")) return value["$regularExpression"]["pattern"];
  if (value.contains("$code")) return value["$code"];
  if (value.contains("$numberLong") || value.contains("$minKey") || value.contains("$maxKey")) return value;
  return documentAfterJsonRoundTrip(value);
}

// A record of this test's own beside the corpus: doubles that are no
// numbers in a list (between two elements) and in a sub-document, texts with
// blanks at their ends, a blank text and an empty one.
const char* const kOwnRoundTripRecord =
    R"({"_id":{"$oid":"5f0000000000000000000026"},"case":"doubles that are no numbers in a list and a sub-document",)"
    R"("list":[{"$numberInt":"1"},{"$numberDouble":"NaN"},{"$numberDouble":"-Infinity"},{"$numberDouble":"2.5"}],)"
    R"("sub":{"inf":{"$numberDouble":"Infinity"},"k":"v"},"ends":"  padded \r\n","blank":"  ","empty":""})";

// The edit corpus and the record above stored into the collection "people"
// made anew, the two records whose _ids come back as those of others (see
// below) last.
ICommandResult storeCorpusIntoPeople(TMongoDB* database) {
  database->RunCommand(TBSONObject::NewFrom("drop", "people"));
  std::vector<std::string> lines = rudo::test::mongoCorpusLines();
  lines.push_back(kOwnRoundTripRecord);
  std::stable_partition(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("\"_id is a timestamp\"") == std::string::npos &&
           line.find("\"the binary GUID twin") == std::string::npos;
  });
  IBSONArray documents = TBSONArray::Create();
  for (const std::string& line : lines) documents->Put(Variant(line));
  return database->RunCommand(
      TBSONObject::NewFrom("rudoTestInsertExtendedJson", "people")->Put("documents", Variant(documents)));
}

// The edit corpus through the collection's JSON export, imported back with
// the window's import into an empty collection: every document read back
// from the server comes back as the user's guide says, type for type and
// value for value. A document the client cannot decode (Decimal128) is
// skipped by the export with its message. Two _ids that come back as one
// (a date and a timestamp of the same second; a braced GUID text and the
// binary GUID it reads as) end the import at the second with the server's
// refusal: those records go last, so that every other one comes back.
TEST_F(MongoStoredValues, TheEditCorpusThroughTheJsonExportAndImport) {
  TMongoDB* database = client.getDB(dbName);
  ICommandResult inserted = storeCorpusIntoPeople(database);
  ASSERT_TRUE(inserted->Ok()) << inserted->AsJson();
  const auto storedByCase = [&](const char* collection) {
    std::vector<std::pair<std::string, json>> out;
    ICommandResult r = database->RunCommand(TBSONObject::NewFrom("rudoTestStoredDocuments", collection));
    EXPECT_TRUE(r->Ok()) << r->AsJson();
    IBSONArray list = r->Find("documents")->GetAsBSONArray();
    for (int i = 0; i < list->Count(); ++i) {
      json document = json::parse(list->GetItem(i)->GetAsBSONObject()->Find("json")->GetAsString());
      out.emplace_back(document.value("case", std::string()), std::move(document));
    }
    return out;
  };
  const auto before = storedByCase("people");
  ASSERT_EQ(before.size(), rudo::test::mongoCorpusLines().size() + 1);  // the corpus and the record above

  w->cbMongoCollectionChange(w->bRefresh);
  messages.clear();
  exportPeople(tmp.path() / "people.jsn");
  std::vector<QString> exportMessages = texts();
  answer = true;
  w->cbMongoCollection->addItem("again");
  w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->count() - 1);
  messages.clear();
  w->bLoadFromJson->click();

  // What must come back, record by record in the file's order.
  std::map<std::string, json> expected;
  std::set<std::string> ids;
  int skipped = 0, imported = 0;
  std::string refusedId;
  for (const auto& [name, document] : before) {
    if (document.dump().find("$numberDecimal") != std::string::npos) {
      ++skipped;
      EXPECT_EQ(
          std::count_if(exportMessages.begin(), exportMessages.end(),
                        [&](const QString& t) {
                          return t.contains(QStringLiteral("Document %1 could not be read and was skipped: ")
                                                .arg(imported + skipped));
                        }),
          1)
          << name;
      continue;
    }
    if (!refusedId.empty()) continue;  // after the refusal: not read
    const json reversed = documentAfterJsonRoundTrip(document);
    const json id = reversed["_id"];
    json back = json{{"_id", id}};  // the server puts "_id" first
    for (const auto& [member, value] : reversed.items())
      if (member != "_id") back[member] = value;
    if (!ids.insert(id.dump()).second) {
      refusedId = id.is_string() ? id.get<std::string>() : id.dump();
      continue;
    }
    ++imported;
    expected[name] = std::move(back);
  }
  ASSERT_EQ(refusedId, "13 Sep 2020 12:26:40");
  const std::vector<QString> importMessages = texts();
  ASSERT_EQ(importMessages.size(), 3u);
  EXPECT_EQ(importMessages[0], "Are you sure to import data to the collection again ?");
  EXPECT_TRUE(importMessages[1].startsWith("Error Code: 11000")) << importMessages[1].toStdString();
  EXPECT_TRUE(importMessages[1].contains(QString::fromStdString("dup key: { : \"" + refusedId + "\" }")))
      << importMessages[1].toStdString();
  EXPECT_EQ(importMessages[2],
            QString("%1 objects have been imported to the collection again").arg(imported));

  const auto after = storedByCase("again");
  EXPECT_EQ(after.size(), expected.size());
  for (const auto& [name, document] : after) {
    auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << name;
    EXPECT_EQ(document.dump(), it->second.dump()) << name;
  }
}

}  // namespace

namespace {

// A value with the members of every object in name order: the exports
// write members in orders of their own (the collection's export in
// reverse, the grid's in its columns' order), which the guide lists among
// what does not come back.
json membersInNameOrder(const json& value) {
  if (value.is_array()) {
    json out = json::array();
    for (const json& element : value) out.push_back(membersInNameOrder(element));
    return out;
  }
  if (!value.is_object()) return value;
  std::map<std::string, json> sorted;
  for (const auto& [name, member] : value.items()) sorted[name] = membersInNameOrder(member);
  json out = json::object();
  for (auto& [name, member] : sorted) out[name] = std::move(member);
  return out;
}

// The edit corpus through the data page's grid export "JSON" ("_id" kept),
// imported back into an empty collection, against the same records through
// the collection's export and import (checked type for type above): every
// document comes back as there, except what the grid's export writes as
// its cells read (the user's guide says so): a text that reads as a number
// or as true or false comes back as that number or Boolean, and an empty
// list or sub-document does not come back. A sub-document or list holding
// a double that is no number (the grid shows NAN, INF or -INF in it) comes
// back as a sub-document or list, as from the collection's export.
TEST_F(MongoStoredValues, TheEditCorpusThroughTheGridsJsonExportAndImport) {
  TMongoDB* database = client.getDB(dbName);
  ICommandResult inserted = storeCorpusIntoPeople(database);
  ASSERT_TRUE(inserted->Ok()) << inserted->AsJson();
  const auto storedByCase = [&](const char* collection) {
    std::map<std::string, json> out;
    ICommandResult r = database->RunCommand(TBSONObject::NewFrom("rudoTestStoredDocuments", collection));
    EXPECT_TRUE(r->Ok()) << r->AsJson();
    IBSONArray list = r->Find("documents")->GetAsBSONArray();
    for (int i = 0; i < list->Count(); ++i) {
      json document = json::parse(list->GetItem(i)->GetAsBSONObject()->Find("json")->GetAsString());
      const std::string name = document.value("case", std::string());
      out[name] = membersInNameOrder(document);
    }
    return out;
  };

  w->cbMongoCollectionChange(w->bRefresh);
  exportPeople(tmp.path() / "people.jsn");
  auto* commands = w->findChild<TMongoJsonCommands*>();
  ASSERT_NE(commands, nullptr);
  chosen = QString::fromStdString((tmp.path() / "grid.jsn").string());
  answer = true;
  messages.clear();
  commands->JSON1Click(nullptr);
  EXPECT_EQ(texts(), std::vector<QString>{"Would you like to save _ID attribute?"});
  std::vector<std::vector<QString>> said;
  for (const char* file : {"people.jsn", "grid.jsn"}) {
    const std::string collection = std::string("from_") + file;
    chosen = QString::fromStdString((tmp.path() / file).string());
    w->cbMongoCollection->addItem(QString::fromStdString(collection.substr(0, collection.size() - 4)));
    w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->count() - 1);
    messages.clear();
    w->bLoadFromJson->click();
    said.push_back(texts());
  }
  // Both stop at the same record, the same _id refused.
  ASSERT_EQ(said[0].size(), 3u);
  ASSERT_EQ(said[1].size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(said[1][i].toStdString(),
              QString(said[0][i]).replace("from_people", "from_grid").toStdString());

  std::map<std::string, json> expected = storedByCase("from_people");
  json& texts = expected.at("names and texts");
  texts["looks_like_bool"] = true;
  texts["looks_like_number"] = json{{"$numberLong", "12"}};
  json& empty = expected.at("empty containers");
  empty.erase("ea");
  empty.erase("eo");
  const std::map<std::string, json> back = storedByCase("from_grid");
  EXPECT_EQ(back.size(), expected.size());
  for (const auto& [name, document] : expected) {
    auto it = back.find(name);
    ASSERT_NE(it, back.end()) << name;
    EXPECT_EQ(it->second.dump(), document.dump()) << name;
  }
}

}  // namespace
