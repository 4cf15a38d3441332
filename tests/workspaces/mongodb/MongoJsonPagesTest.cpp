// The MongoDB window's JSON export and import, grid exports and the copy
// page on the offscreen platform against the test servers.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "access/bson/BSONItem.h"
#include "access/bson/BSONStream.h"
#include "access/bson/MongoEncoder.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridRows.h"
#include "platform/widgets/GridView.h"
#include "shell/core/CellTyping.h"
#include "shell/core/GridExport.h"
#include "shell/core/TConnListModel.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/PopupKeys.h"
#include "shell/forms/TfrmJSON.h"
#include "support/StoppedExport.h"
#include "support/ZipEntries.h"
#include "workspaces/mongodb/MongoWindowFixture.h"
#include "workspaces/mongodb/TMongoCopyPage.h"
#include "workspaces/mongodb/TMongoJsonCommands.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A document's bytes as the codec writes them: equal bytes, equal types and values.
std::string bytesOf(const IBSONObject& doc) {
  TBSONStream stream;
  IMongoEncoder encoder = TMongoEncoderFactory::DefaultEncoder();
  encoder->SetBuffer(&stream);
  encoder->Encode(doc);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.size()));
}

class MongoJsonPages : public MongoWindowTest {
 protected:
  void SetUp() override {
    MongoWindowTest::SetUp();
    previousChooser = JsonFormHooks::setFileChooser([this](const TFileChoice& choice) {
      choices.push_back(choice.title.toStdString());
      return chosen;
    });
    std::vector<IBSONObject> docs;
    for (int i = 1; i <= 3; ++i)
      docs.push_back(TBSONObject::NewFrom("_id", i)->Put("name", std::string("n").append(std::to_string(i))));
    db->GetCollection("orders")->Insert(docs);
  }
  void TearDown() override {
    JsonFormHooks::setFileChooser(std::move(previousChooser));
    MongoWindowTest::TearDown();
  }
  QAction* exportEntry(TfrmMongoDBView* w, const char* caption) {
    for (QAction* a : w->popExport->actions())
      if (a->text() == caption) return a;
    return nullptr;
  }
  JsonFormHooks::FileChooser previousChooser;
  QString chosen;
  std::vector<std::string> choices;
};

TEST_F(MongoJsonPages, CollectionExportAndImport) {
  TfrmMongoDBView* w = open("orders");
  ASSERT_NE(w, nullptr);
  auto* c = w->findChild<TMongoJsonCommands*>();
  ASSERT_NE(c, nullptr);

  w->bSaveToJSON->click();
  ASSERT_TRUE(c->popupSaveToJSON->isVisible());
  ASSERT_EQ(c->lbAttrList->count(), 2);
  EXPECT_EQ(c->lbAttrList->item(0)->text(), "_id");
  EXPECT_EQ(c->lbAttrList->item(1)->checkState(), Qt::Checked);
  c->popupSaveToJSONButtonClick(1);
  EXPECT_EQ(texts(), std::vector<std::string>{"JSON file name is not specified."});
  chosen = QString::fromStdString((tmp.path() / "orders.jsn").string());
  c->eJSONFileButtonClick();
  EXPECT_EQ(c->eJSONFile->text(), chosen);
  c->lbAttrList->item(0)->setCheckState(Qt::Unchecked);
  c->eAddAttr->setText(" extra ");
  c->bAddExpAttrClick();
  c->bAddExpAttrClick();
  EXPECT_EQ(c->lbAttrList->count(), 3);
  messages.clear();
  c->popupSaveToJSONButtonClick(1);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(c->popupSaveToJSON->isVisible());
  EXPECT_EQ(readAll(chosen.toStdString()),
            "{\r\n    \"name\":\"n1\"\r\n}\r\n{\r\n    \"name\":\"n2\"\r\n}\r\n{\r\n    \"name\":\"n3\"\r\n}\r\n");

  // Imported into another collection: asked first, counted, listed once.
  const fs::path file = tmp.path() / "in.jsn";
  std::ofstream(file, std::ios::binary) << "{\"a\": \"é 中\"}\r\n {\"a\": 2}\r\n";
  chosen = QString::fromStdString(file.string());
  messages.clear();
  answer = true;
  w->cbMongoCollection->addItem("imported");
  w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->count() - 1);
  w->bLoadFromJson->click();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to import data to the collection imported ?",
                                               "2 objects have been imported to the collection imported"}));
  EXPECT_EQ(db->GetCollection("imported")->Count(), 2);

  messages.clear();
  w->cbMongoCollection->addItem("app.system.js");
  w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->count() - 1);
  w->bLoadFromJson->click();
  EXPECT_EQ(texts(), std::vector<std::string>{"Unable to load system MongoDB collection."});

  // A file that cannot be opened: its error, no summary, the windows enabled.
  messages.clear();
  w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->findText("imported"));
  chosen = QString::fromStdString((tmp.path() / "missing.jsn").string());
  w->bLoadFromJson->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(texts()[1].find("missing.jsn"), std::string::npos);
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(frm->isEnabled());
}

// An import, grid rows saved as a new collection, or a copy, that the user
// cancels between two records keeps its closing message and count and adds
// a line saying it was cancelled and the records after it were not
// imported, saved or copied. The collection holds exactly the documents
// before the cancel, byte for byte those the same run to its end stores.
// The copy takes the Cancel after every document, not only where its
// progress counts ten more.
TEST_F(MongoJsonPages, ARunCancelledBetweenRecordsSaysItWasCancelled) {
  TConnListModel& list = frm->getConnList();
  list.appendConnection(description);
  ASSERT_TRUE(frm->saveConnList(list));
  TfrmMongoDBView* w = open("orders");
  ASSERT_NE(w, nullptr);
  auto* c = w->findChild<TMongoJsonCommands*>();
  ASSERT_NE(c, nullptr);
  auto* page = w->findChild<TMongoCopyPage*>();
  ASSERT_NE(page, nullptr);
  const fs::path file = tmp.path() / "three.jsn";
  std::ofstream(file, std::ios::binary) << "{\"_id\": 1, \"v\": \"first\", \"d\": 1.5}\r\n{\"_id\": 2, "
                                           "\"v\": \"second\", \"n\": 9007199254740993}\r\n"
                                           "{\"_id\": 3, \"v\": \"third\"}\r\n";
  chosen = QString::fromStdString(file.string());
  const auto importInto = [&](const std::string& collection) {
    w->cbMongoCollection->addItem(QString::fromStdString(collection));
    w->cbMongoCollection->setCurrentIndex(w->cbMongoCollection->count() - 1);
    w->bLoadFromJson->click();
  };
  const auto saveInto = [&](const std::string& collection) {
    exportEntry(w, "As New Collection")->trigger();
    ASSERT_TRUE(c->popSaveAsNewColl->isVisible());
    c->eSaveAsColl->setText(QString::fromStdString(collection));
    c->popSaveAsNewCollButtonClick(1);
  };
  // The copy reads twenty documents: the grid's three and seventeen more.
  const auto copyInto = [&](const std::string& collection) {
    if (db->GetCollection("orders")->Count() < 20)
      for (int i = 4; i <= 20; ++i)
        db->GetCollection("orders")->Insert(
            TBSONObject::NewFrom("_id", i)->Put("name", std::string("n").append(std::to_string(i))));
    w->bCopy->click();
    page->cbTargetConn->setCurrentIndex(0);
    page->cbTargetConnChange();
    page->cbTargetDB->setCurrentIndex(page->cbTargetDB->findText(QString::fromStdString(dbName)));
    page->cbTargetDBChange();
    page->cbTargetCollection->setEditText(QString::fromStdString(collection));
    page->bStartCopyClick();
  };
  struct Case {
    std::string name;  // the collection written
    std::function<void(const std::string&)> run;
    QString at;             // the progress status Cancel is pressed at (empty: once two are stored)
    std::string asked;      // the question before the run
    std::string two, all;   // the closing message after two records and after all of them
    std::string cancelled;  // the line the cancel adds
    bool named = true;      // the closing message ends with the collection's name
    size_t count = 3;       // the records of a run to its end
  };
  // The grid's rows are saved first: the import moves the window to its collection.
  const std::vector<Case> cases = {
      {"saved", saveInto, "Save Progress :: 2 of 3 documents saved.", "Would you like to save _ID attribute?",
       "2 documents have been saved to a new collection ", "3 documents have been saved to a new collection ",
       "\r\nThe save was cancelled after document 2; the documents after it were not saved."},
      {"copied", copyInto, "", "Are you sure to start data copy?",
       "2 documents have been copied before the copy stopped.", "20 documents have been successfully copied.",
       "\r\nThe copy was cancelled after document 2; the documents after it were not copied.", false, 20},
      {"imported", importInto, "Import Progress :: 2 documents imported.",
       "Are you sure to import data to the collection ", "2 objects have been imported to the collection ",
       "3 objects have been imported to the collection ",
       "\r\nThe import was cancelled after record 2; the records after it were not imported."},
  };
  answer = true;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string whole = k.name + "_whole";
    messages.clear();
    if (!k.at.isEmpty()) {
      rudo::test::OnProgressStatus at(k.at);
      k.run(k.name);
      EXPECT_TRUE(at.seen());
    } else {
      rudo::test::CancelOnceStored at([&] { return db->GetCollection(k.name)->Count() >= 2; });
      k.run(k.name);
      EXPECT_TRUE(at.pressed());
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(texts()[0].rfind(k.asked, 0), 0u) << texts()[0];
    EXPECT_EQ(messages[1].first, TMessageKind::Information);
    EXPECT_EQ(texts()[1], k.two + (k.named ? k.name : "") + k.cancelled);

    // The same run to its end: its first two documents are those held.
    messages.clear();
    k.run(whole);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(texts()[1], k.all + (k.named ? whole : ""));
    const std::vector<IBSONObject> three = all(whole.c_str());
    ASSERT_EQ(three.size(), k.count);
    std::vector<std::string> expected, held;
    for (size_t i = 0; i < 2; ++i) expected.push_back(bytesOf(three[i]));
    for (const IBSONObject& doc : all(k.name.c_str())) held.push_back(bytesOf(doc));
    EXPECT_EQ(held, expected);
  }
}

TEST_F(MongoJsonPages, GridRowsToFilesCollectionsAndTheClipboard) {
  TfrmMongoDBView* w = open("orders");
  ASSERT_NE(w, nullptr);
  auto* c = w->findChild<TMongoJsonCommands*>();
  ASSERT_EQ(w->gridView->topRowCount(), 6);  // three rows and their copies

  chosen = QString::fromStdString((tmp.path() / "grid.jsn").string());
  answer = false;
  exportEntry(w, "JSON")->trigger();
  EXPECT_EQ(texts(), std::vector<std::string>{"Would you like to save _ID attribute?"});
  const std::string text = readAll(chosen.toStdString());
  EXPECT_EQ(text.find("_id"), std::string::npos);
  EXPECT_NE(text.find("\"name\":\"n3\""), std::string::npos);

  // As a new collection, with "_id"; saved again without it into the same one.
  messages.clear();
  answer = true;
  exportEntry(w, "As New Collection")->trigger();
  ASSERT_TRUE(c->popSaveAsNewColl->isVisible());
  c->eSaveAsColl->setText(" saved ");
  c->popSaveAsNewCollButtonClick(1);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Would you like to save _ID attribute?",
                                               "3 documents have been saved to a new collection saved"}));
  EXPECT_EQ(db->GetCollection("saved")->Count(), 3);
  answer = false;
  c->eSaveAsColl->setText("saved");
  c->popSaveAsNewCollButtonClick(1);
  EXPECT_EQ(db->GetCollection("saved")->Count(), 6);
  EXPECT_EQ(w->cbMongoCollection->findText("saved"), w->cbMongoCollection->count() - 1);
  EXPECT_EQ(items(w->cbMongoCollection).count("saved"), 1);
  messages.clear();
  c->eSaveAsColl->setText("my.system.x");
  EXPECT_FALSE(c->popSaveAsNewCollButtonClick(1));
  EXPECT_EQ(texts(), std::vector<std::string>{"Unable to load system MongoDB collection."});

  // The value editor's grid: no question, no "_id".
  TfrmJSON editor(w);
  editor.frmParent = w;
  editor.frmParentClass = "TfrmMongoDBView";
  editor.tlJson->addColumn("_id");
  editor.tlJson->addColumn("qty");
  GridRow* row = editor.tlJson->addRow();
  editor.tlJson->setValue(row, 0, Variant("x1"));
  editor.tlJson->setValue(row, 1, Variant("12"));
  messages.clear();
  EXPECT_TRUE(w->popSaveAsNewCollButtonClick(editor, "fromeditor", 1));
  std::vector<IBSONObject> stored = all("fromeditor");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored[0]->HasOid());
  EXPECT_EQ(stored[0]->Find("qty")->GetAsInt64(), 12);
  chosen = QString::fromStdString((tmp.path() / "editor.jsn").string());
  w->JSON1Click(editor);
  EXPECT_EQ(readAll(chosen.toStdString()), "{\r\n    \"qty\":12\r\n}\r\n");
  EXPECT_EQ(texts(), std::vector<std::string>{"1 documents have been saved to a new collection fromeditor"});

  // The shared grid exports and the clipboard.
  w->pc->setCurrentWidget(w->tsView);
  chosen = QString::fromStdString((tmp.path() / "grid.txt").string());
  exportEntry(w, "Text")->trigger();
  EXPECT_NE(readAll(chosen.toStdString()).find("n2"), std::string::npos);
  for (const char* format : {"Excel", "HTML", "XML", "PDF"}) {
    const fs::path stem = tmp.path() / (std::string("grid_") + format);
    chosen = QString::fromStdString(stem.string() + ".out");
    exportEntry(w, format)->trigger();
    bool written = false;
    for (const auto& entry : fs::directory_iterator(tmp.path()))
      written = written || (entry.path().stem() == stem.filename() && fs::file_size(entry.path()) > 0);
    EXPECT_TRUE(written) << format;
  }
  exportEntry(w, "Copy All")->trigger();
  const QString all = QApplication::clipboard()->text();
  EXPECT_TRUE(all.contains("n1") && all.contains("n3")) << all.toStdString();
  w->gridView->selectionModel()->clearSelection();
  w->tlView->selectionModel()->select(w->gridView->indexOf(w->gridView->topRow(2)),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  w->bCopySelected->click();
  const QString one = QApplication::clipboard()->text();
  EXPECT_TRUE(one.contains("n2") && !one.contains("n1")) << one.toStdString();
}

// The pop-ups that write what the window showed when they were opened: the
// user changes the window while one is open (another database or collection
// picked, the grid reloaded or paged, the query page run on another
// collection) and presses its button. What is written, read back from the
// server or the file, is what the same pop-up writes without the change:
// the rows shown then, into the database selected then; the collection
// selected then, exported.
TEST_F(MongoJsonPages, PopupsWriteWhatTheWindowShowedWhenOpened) {
  const std::string otherDb = dbName + "_new";
  TMongoDB* other = client.getDB(otherDb);
  ASSERT_TRUE(other->GetCollection("orders")
                  ->Insert(TBSONObject::NewFrom("_id", 9)->Put("name", "elsewhere"))
                  ->getLastError());
  db->GetCollection("later")->Insert(TBSONObject::NewFrom("_id", 7)->Put("when", "later"));
  const auto pickDatabase = [](TfrmMongoDBView* w, const std::string& name) {
    const int index = w->cbMongoDB->findText(QString::fromStdString(name));
    ASSERT_GE(index, 0) << name;
    w->cbMongoDB->setCurrentIndex(index);
    emit w->cbMongoDB->activated(index);
  };
  const auto pickCollection = [](TfrmMongoDBView* w, const char* name) {
    const int index = w->cbMongoCollection->findText(name);
    ASSERT_GE(index, 0) << name;
    w->cbMongoCollection->setCurrentIndex(index);
    emit w->cbMongoCollection->activated(index);
  };

  struct Popup {
    const char* name;
    std::function<QDialog*(TfrmMongoDBView*, TMongoJsonCommands*)> open;
    bool readsServer;  // the collection export reads the server at Export, not the grid
    std::function<void(TMongoJsonCommands*, const std::string&)> target;
    // What the button wrote under the name: documents' bytes, or the file's.
    std::function<std::string(const std::string&)> written;
  };
  const std::vector<Popup> popups = {
      {"As New Collection",
       [&](TfrmMongoDBView* w, TMongoJsonCommands* c) {
         exportEntry(w, "As New Collection")->trigger();
         return c->popSaveAsNewColl;
       },
       false,
       [](TMongoJsonCommands* c, const std::string& tag) {
         c->eSaveAsColl->setText(QString::fromStdString(tag));
       },
       [&](const std::string& tag) {
         std::string bytes;
         for (const IBSONObject& doc : all(tag.c_str())) bytes += bytesOf(doc);
         bytes += "|elsewhere:";
         IMongoDBCursor cursor = other->GetCollection(tag)->Find();
         while (cursor->HasNext()) bytes += bytesOf(cursor->Next());
         return bytes;
       }},
      {"Export Collection Data To JSON File",
       [](TfrmMongoDBView* w, TMongoJsonCommands* c) {
         w->bSaveToJSON->click();
         return c->popupSaveToJSON;
       },
       true,
       [&](TMongoJsonCommands* c, const std::string& tag) {
         c->eJSONFile->setText(QString::fromStdString((tmp.path() / (tag + ".jsn")).string()));
       },
       [&](const std::string& tag) { return readAll(tmp.path() / (tag + ".jsn")); }},
  };
  struct Change {
    const char* name;
    bool gridOnly;  // changes the grid, not the boxes
    std::function<void(TfrmMongoDBView*)> before, meanwhile;
  };
  const std::vector<Change> changes = {
      {"another database", false, nullptr, [&](TfrmMongoDBView* w) { pickDatabase(w, otherDb); }},
      {"another collection", false, nullptr, [&](TfrmMongoDBView* w) { pickCollection(w, "later"); }},
      {"the query page run on another collection", false, nullptr,
       [](TfrmMongoDBView* w) {
         ::setenv("STANDIN_FIND", R"([ { "_id" : 7, "when" : "later" } ])", 1);
         w->pc->setCurrentWidget(w->tsQuery);
         w->mQuery->setPlainText("db.later.find()");
         w->bRunClick();
         ::unsetenv("STANDIN_FIND");
         ASSERT_EQ(w->cbMongoCollection->currentText(), "later");
       }},
      {"the grid reloaded with another document", true, nullptr,
       [&](TfrmMongoDBView* w) {
         db->GetCollection("orders")->Insert(TBSONObject::NewFrom("_id", 4)->Put("name", "n4"));
         w->bRefresh->click();
         ASSERT_EQ(gridRowCount(w->gridView), 4);
       }},
      {"the next page", true,
       [](TfrmMongoDBView* w) {
         w->seRowLimit->setValue(2);
         w->bRefresh->click();
       },
       [](TfrmMongoDBView* w) {
         w->bNextPage->click();
         ASSERT_EQ(gridRowCount(w->gridView), 3);
       }},
  };
  answer = true;  // "_id" is saved
  int run = 0;
  for (const Popup& popup : popups)
    for (const Change& change : changes) {
      if (change.gridOnly && popup.readsServer) continue;
      SCOPED_TRACE(std::string(popup.name) + ", " + change.name);
      db->RunCommand(TBSONObject::NewFrom("drop", "orders"));
      std::vector<IBSONObject> docs;
      for (int i = 1; i <= 3; ++i)
        docs.push_back(
            TBSONObject::NewFrom("_id", i)->Put("name", std::string("n").append(std::to_string(i))));
      db->GetCollection("orders")->Insert(docs);
      TfrmMongoDBView* w = open("orders");
      ASSERT_NE(w, nullptr);
      auto* c = w->findChild<TMongoJsonCommands*>();
      if (change.before) change.before(w);
      // Without the change, then with it.
      const std::string unchanged = "unchanged" + std::to_string(run),
                        changed = "changed" + std::to_string(run);
      ++run;
      for (const std::string& tag : {unchanged, changed}) {
        QDialog* shown = popup.open(w, c);
        ASSERT_TRUE(shown->isVisible());
        popup.target(c, tag);
        if (tag == changed) change.meanwhile(w);
        messages.clear();
        forms_detail::popupAction(shown)->click();
        EXPECT_FALSE(shown->isVisible());
      }
      const std::string expected = popup.written(unchanged);
      EXPECT_NE(expected.find("n1"), std::string::npos);
      EXPECT_EQ(popup.written(changed), expected);
      w->close();
    }
}

// The Excel export of the grid holds every cell as the grid shows it, read
// back from the workbook's sheet: texts holding a NUL, a control byte or
// what reads as the workbook's own spelling of a character ("_x0041_") as
// they are, 64-bit identifiers beyond 2^53 with every digit, numbers as
// numbers.
TEST_F(MongoJsonPages, TheExcelExportHoldsEveryCellAsTheGridShowsIt) {
  TMongoCollection* xl = db->GetCollection("xl");
  IBSONObject big = TBSONObject::NewFrom("_id", Variant(static_cast<long long>(9007199254740993LL)));
  big->Put("t", Variant(std::string("a\0b\x1f" "c", 5)));
  big->Put("lit", "_x0041_ and _X00e9_ and _x00E9_");
  big->Put("n", 7);
  xl->Insert(big);
  IBSONObject small = TBSONObject::NewFrom("_id", Variant(static_cast<long long>(-9007199254740995LL)));
  small->Put("t", "\xe6\x9d\xb1\xe4\xba\xac \"q\" <&>");
  small->Put("n", Variant(static_cast<long long>(9007199254740992LL)));
  xl->Insert(small);
  TfrmMongoDBView* w = open("xl");
  ASSERT_NE(w, nullptr);
  const GridModel& grid = *w->gridView;
  chosen = QString::fromStdString((tmp.path() / "grid.xlsx").string());
  exportEntry(w, "Excel")->trigger();
  EXPECT_TRUE(texts().empty()) << texts().front();
  std::map<std::string, std::string> book = rudo::test::zipEntries(readAll(chosen.toStdString()));
  ASSERT_EQ(book.count("xl/worksheets/sheet1.xml"), 1u);

  // The workbook's texts, its "_xHHHH_" spellings read as the characters.
  const auto spelled = [](const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
      bool hex = false;
      const ushort code = i + 6 < text.size() && text[i] == '_' && text[i + 1] == 'x' && text[i + 6] == '_'
                              ? text.mid(i + 2, 4).toUShort(&hex, 16)
                              : 0;
      if (hex) {
        out += QChar(code);
        i += 6;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  QStringList strings;
  QXmlStreamReader shared(QByteArray::fromStdString(book["xl/sharedStrings.xml"]));
  while (!shared.atEnd())
    if (shared.readNext() == QXmlStreamReader::StartElement && shared.name() == u"t")
      strings << spelled(shared.readElementText());
  // Cell (row, column) -> what it holds: a text, or a number's text.
  std::map<std::pair<int, int>, QString> cells;
  std::set<std::pair<int, int>> numbers;
  QXmlStreamReader sheet(QByteArray::fromStdString(book["xl/worksheets/sheet1.xml"]));
  QString reference, type;
  while (!sheet.atEnd()) {
    if (sheet.readNext() != QXmlStreamReader::StartElement) continue;
    if (sheet.name() == u"c") {
      reference = sheet.attributes().value("r").toString();
      type = sheet.attributes().value("t").toString();
    } else if (sheet.name() == u"v") {
      const QString v = sheet.readElementText();
      int column = 0, i = 0;
      for (; i < reference.size() && reference[i].isLetter(); ++i)
        column = column * 26 + (reference[i].unicode() - 'A' + 1);
      const std::pair<int, int> at(reference.mid(i).toInt() - 1, column - 1);
      cells[at] = type == "s" ? strings.value(v.toInt()) : v;
      if (type != "s") numbers.insert(at);
    }
  }
  EXPECT_FALSE(sheet.hasError());
  const std::vector<int> columns = grid.visibleColumns();
  const std::vector<GridRow*> rows = shownGridRows(grid);
  ASSERT_EQ(rows.size(), 2u);
  int compared = 0;
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < columns.size(); ++c) {
      const Variant& value = rows[r]->value(columns[c]);
      if (value.isNull() || value.isEmpty()) continue;
      ++compared;
      const std::pair<int, int> at(static_cast<int>(r) + 1, static_cast<int>(c));
      SCOPED_TRACE("row " + std::to_string(r) + ", column " + grid.column(columns[c]).caption);
      // A number is a number of the same value, every digit kept; all else
      // the text the grid shows.
      if (numbers.count(at)) {
        EXPECT_TRUE(value.isNumber());
        if (value.isInteger()) {
          EXPECT_EQ(cells[at].toStdString(), std::to_string(value.asInt64()));
        } else {
          EXPECT_EQ(cells[at].toDouble(), value.asDouble());
        }
      } else {
        EXPECT_EQ(cells[at], QString::fromStdString(cellTextOf(value)));
      }
    }
  EXPECT_EQ(compared, 7);
}

// The collection box moved off the collection the copy page was opened on:
// the page copies the collection it names, not the one the box shows.
TEST_F(MongoJsonPages, CopyPageCopiesTheCollectionItNames) {
  db->GetCollection("returns")->Insert(
      std::vector<IBSONObject>{TBSONObject::NewFrom("_id", 10)->Put("name", "r10"),
                               TBSONObject::NewFrom("_id", 11)->Put("name", "r11")});
  db->GetCollection("notes")->Insert(TBSONObject::NewFrom("_id", 20)->Put("name", "x"));
  TConnListModel& list = frm->getConnList();
  list.appendConnection(description);
  ASSERT_TRUE(frm->saveConnList(list));
  TfrmMongoDBView* w = open("orders");
  ASSERT_NE(w, nullptr);
  auto* page = w->findChild<TMongoCopyPage*>();
  ASSERT_NE(page, nullptr);
  moveBoxOffListed(w, "name", "returns", "notes", [&] { w->bCopy->click(); });
  EXPECT_EQ(w->pc->currentWidget(), w->tsCopy);
  EXPECT_EQ(page->lSrcCopy->text().toStdString(), "Source Collection :: " + dbName + ".returns");

  page->cbTargetConn->setCurrentIndex(0);
  page->cbTargetConnChange();
  page->cbTargetDB->setCurrentIndex(page->cbTargetDB->findText(QString::fromStdString(dbName)));
  page->cbTargetDBChange();
  page->cbTargetCollection->setEditText("copied");
  answer = true;
  page->bStartCopyClick();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to start data copy?",
                                               "2 documents have been successfully copied."}));
  std::vector<int> ids;
  for (const IBSONObject& doc : all("copied")) ids.push_back(doc->Find("_id")->GetAsInteger());
  EXPECT_EQ(ids, (std::vector<int>{10, 11}));
}

// Members whose names differ only in letter case ("tw", "TW", "Tw") are
// each an attribute of their own in the collection export's list and on the
// copy page: the one left unchecked is left out, its twins are written with
// their stored values. An unchecked "TW" was taken for the first row "tw"
// (checked), so it was written; an unchecked "tw" left out all three.
TEST_F(MongoJsonPages, AnAttributeLeftOutIsTheOneSpelledSoBesideItsCaseTwins) {
  db->GetCollection("twins")->Insert(TBSONObject::NewFrom("_id", 3)
                                         ->PutExact("tw", Variant(1))
                                         ->PutExact("TW", Variant(2))
                                         ->PutExact("Tw", Variant("three"))
                                         ->PutExact("v", Variant(4)));
  TConnListModel& list = frm->getConnList();
  list.appendConnection(description);
  ASSERT_TRUE(frm->saveConnList(list));
  TfrmMongoDBView* w = open("twins");
  ASSERT_NE(w, nullptr);
  auto* c = w->findChild<TMongoJsonCommands*>();
  auto* page = w->findChild<TMongoCopyPage*>();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(page, nullptr);
  const auto names = [](const IBSONObject& doc) {
    std::vector<std::string> out;
    for (int i = 0; i < doc->Count(); ++i) out.push_back(doc->GetItem(i)->Name());
    return out;
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"TW", {"_id", "tw", "Tw", "v"}}, {"tw", {"_id", "TW", "Tw", "v"}}, {"Tw", {"_id", "tw", "TW", "v"}}};
  answer = true;
  int n = 0;
  for (const auto& [unchecked, kept] : cases) {
    SCOPED_TRACE(unchecked);
    ++n;
    // The collection export: the file's one document.
    w->bSaveToJSON->click();
    ASSERT_TRUE(c->popupSaveToJSON->isVisible());
    chosen = QString::fromStdString((tmp.path() / ("twins" + std::to_string(n) + ".jsn")).string());
    c->eJSONFileButtonClick();
    const QList<QListWidgetItem*> listed =
        c->lbAttrList->findItems(QString::fromStdString(unchecked), Qt::MatchExactly);
    ASSERT_EQ(listed.size(), 1);
    listed.front()->setCheckState(Qt::Unchecked);
    messages.clear();
    c->popupSaveToJSONButtonClick(1);
    EXPECT_TRUE(messages.empty()) << texts().front();
    const nlohmann::ordered_json exported = nlohmann::ordered_json::parse(readAll(chosen.toStdString()));
    std::vector<std::string> written;
    for (const auto& [name, value] : exported.items()) written.push_back(name);
    // The export form writes a document's members from its last to its first.
    EXPECT_EQ(written, std::vector<std::string>(kept.rbegin(), kept.rend()));

    // The copy page, into another collection.
    w->bCopy->click();
    ASSERT_EQ(page->tlCopy->topLevelItemCount(), 5);
    const QList<QTreeWidgetItem*> rows =
        page->tlCopy->findItems(QString::fromStdString(unchecked), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    rows.front()->setCheckState(1, Qt::Unchecked);
    page->cbTargetConn->setCurrentIndex(0);
    page->cbTargetConnChange();
    page->cbTargetDB->setCurrentIndex(page->cbTargetDB->findText(QString::fromStdString(dbName)));
    page->cbTargetDBChange();
    const std::string copied = "copied" + std::to_string(n);
    page->cbTargetCollection->setEditText(QString::fromStdString(copied));
    messages.clear();
    page->bStartCopyClick();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to start data copy?",
                                                 "1 documents have been successfully copied."}));
    const std::vector<IBSONObject> docs = all(copied.c_str());
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(names(docs.front()), kept);
    // Each member kept holds its stored value.
    const IBSONObject source = all("twins").front();
    for (int i = 0; i < docs.front()->Count(); ++i)
      for (int j = 0; j < source->Count(); ++j)
        if (source->GetItem(j)->Name() == docs.front()->GetItem(i)->Name()) {
          EXPECT_EQ(bytesOf(TBSONObject::NewFrom("v", docs.front()->GetItem(i)->Value())),
                    bytesOf(TBSONObject::NewFrom("v", source->GetItem(j)->Value())))
              << source->GetItem(j)->Name();
        }
    w->pc->setCurrentWidget(w->tsView);
  }
}

TEST_F(MongoJsonPages, CopyPageToItselfAnotherCollectionAndAnotherServer) {
  const int port2 = rudo::test::peerPort("mongo2");
  const std::string second =
      std::string(R"({"dbtype":"MongoDB","host":"127.0.0.1","port":)").append(std::to_string(port2)) +
      R"(,"database":"copyto","user":null})";
  const std::string sameWrittenOtherwise = R"({"database":")" + dbName +
                                           std::string(R"(", "host":" 127.0.0.1 ", "port":")")
                                               .append(std::to_string(rudo::test::peerPort("mongo"))) +
                                           R"(", "dbtype":"MongoDB"})";
  TConnListModel& list = frm->getConnList();
  list.appendConnection(description);
  list.appendConnection(R"({"dbtype":"CouchDB","host":"x","port":1})");
  list.appendConnection(sameWrittenOtherwise);
  list.appendConnection(second);
  ASSERT_TRUE(frm->saveConnList(list));
  TMongo other;
  other.Connect("127.0.0.1", port2);
  other.dropDatabase("copyto");
  other.getDB("copyto")->GetCollection("seed")->Insert(TBSONObject::NewFrom("a", 1));

  TfrmMongoDBView* w = open("orders");
  ASSERT_NE(w, nullptr);
  auto* page = w->findChild<TMongoCopyPage*>();
  ASSERT_NE(page, nullptr);
  w->bCopy->click();
  EXPECT_EQ(w->pc->currentWidget(), w->tsCopy);
  EXPECT_EQ(page->lSrcCopy->text().toStdString(), "Source Collection :: " + dbName + ".orders");
  ASSERT_EQ(page->cbTargetConn->count(), 3);
  EXPECT_EQ(page->cbTargetConn->itemText(2).toStdString(),
            std::string("127.0.0.1:").append(std::to_string(port2)) + "@copyto");
  EXPECT_EQ(column(page->tlCopy, 0), (QStringList{"_id", "name"}));

  // The same collection through a differently written description: refused.
  page->cbTargetConn->setCurrentIndex(1);
  page->cbTargetConnChange();
  page->cbTargetDB->setCurrentIndex(page->cbTargetDB->findText(QString::fromStdString(dbName)));
  page->cbTargetDBChange();
  EXPECT_TRUE(items(page->cbTargetCollection).contains("orders"));
  page->cbTargetCollection->setEditText("orders");
  page->bStartCopyClick();
  EXPECT_EQ(texts(), std::vector<std::string>{"Source and target collections must be different."});

  messages.clear();
  answer = true;
  page->cbTargetCollection->setEditText("copied");
  page->bStartCopyClick();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure to start data copy?",
                                               "3 documents have been successfully copied."}));
  EXPECT_EQ(db->GetCollection("copied")->Count(), 3);
  // Again: the first "_id" is refused; nothing reads "successfully".
  messages.clear();
  page->bStartCopyClick();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(texts()[1].rfind("Error Code: 11000", 0), 0u);
  EXPECT_EQ(texts()[2], "0 documents have been copied before the copy stopped.");

  // To the second server, "_id" unchecked.
  messages.clear();
  page->cbTargetConn->setCurrentIndex(2);
  page->cbTargetConnChange();
  page->cbTargetDB->setCurrentIndex(page->cbTargetDB->findText("copyto"));
  page->cbTargetDBChange();
  EXPECT_EQ(items(page->cbTargetCollection), QStringList{"seed"});
  page->cbTargetCollection->setEditText("copied");
  page->tlCopy->topLevelItem(0)->setCheckState(1, Qt::Unchecked);
  page->bStartCopyClick();
  EXPECT_EQ(texts().back(), "3 documents have been successfully copied.");
  std::vector<IBSONObject> copied;
  IMongoDBCursor cursor = other.getDB("copyto")->GetCollection("copied")->Find();
  while (cursor->HasNext()) copied.push_back(cursor->Next());
  ASSERT_EQ(copied.size(), 3u);
  EXPECT_TRUE(copied[0]->HasOid());
  other.dropDatabase("copyto");
}

}  // namespace
